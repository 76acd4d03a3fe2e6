// The I/O port bus. Devices claim port ranges; an unclaimed port reads 0xFF and
// ignores writes, as on a PC with nothing at that address.
#pragma once
#include <array>
#include <cstdint>

namespace pc {

class IoDevice {
public:
    virtual ~IoDevice() = default;
    virtual uint8_t io_read(uint16_t port) = 0;
    virtual void io_write(uint16_t port, uint8_t value) = 0;
    // Side-effect-free read for tests and diagnostics.
    virtual uint8_t io_peek(uint16_t port) const = 0;
};

class IoBus {
public:
    IoBus() { map_.fill(nullptr); }
    void claim(uint16_t first, uint16_t last, IoDevice* dev) {
        for (uint32_t p = first; p <= last; ++p) map_[p] = dev;
    }
    void release(uint16_t first, uint16_t last) { claim(first, last, nullptr); }
    IoDevice* device_at(uint16_t port) const { return map_[port]; }
    uint8_t read(uint16_t port) { auto* d = map_[port]; return d ? d->io_read(port) : 0xFF; }
    void write(uint16_t port, uint8_t v) { if (auto* d = map_[port]) d->io_write(port, v); }
    uint8_t peek(uint16_t port) const { auto* d = map_[port]; return d ? d->io_peek(port) : 0xFF; }

private:
    std::array<IoDevice*, 0x10000> map_;
};

}  // namespace pc
