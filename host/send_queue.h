// What GVH sends goes through here. Once `send_queue_start` has given it
// room, a byte that finds the transmitter busy waits in the queue and goes
// out from the transmitter's interrupt: an answer costs the host its bytes'
// building, not the line's time, and a poll that finds nothing changed is
// over at once. Only a byte that finds the queue full waits, for the oldest
// one to go, with serial_send's patience; a transmitter that outlasts it is
// taken for dead, what is queued is dropped, and from then on each byte gets
// serial_send's glance until the transmitter is back. Without room every
// byte is sent by waiting for the transmitter.
#pragma once
#include <cstdint>

#include "common/module_serial.h"

namespace gvh {

class SendQueue {
public:
    explicit SendQueue(gv::ModuleSerial& serial) : serial_(serial) {}

    // `buffer` (`size` bytes) becomes the queue; takes the transmitter's
    // interrupt for it.
    void send_queue_start(uint8_t* buffer, uint16_t size);
    void send_byte(uint8_t byte);
    uint16_t send_queued() const { return count_; }

private:
    uint8_t take();
    // The transmitter's interrupt: the next byte, or received data only
    // again once the queue is empty.
    void send_next();

    gv::ModuleSerial& serial_;
    uint8_t* queue_ = nullptr;
    uint16_t size_ = 0, head_ = 0, count_ = 0;
};

}  // namespace gvh
