// A UART stand-in whose transmitter is always ready and forgets what it is
// given, so a module under fuzzing can send whole updates or key packets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/io_bus.h"

namespace gvfuzz {

class SinkUart : public pc::IoDevice {
public:
    size_t sent = 0;
    uint8_t io_read(uint16_t port) override { return io_peek(port); }
    void io_write(uint16_t port, uint8_t) override {
        if ((port & 7) == 0) ++sent;
    }
    uint8_t io_peek(uint16_t port) const override { return (port & 7) == 5 ? 0x60 : 0; }
};

}  // namespace gvfuzz
