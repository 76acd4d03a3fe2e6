#include "host/send_queue.h"

namespace gvh {

using namespace gv;

void SendQueue::send_queue_start(uint8_t* buffer, uint16_t size) {
    queue_ = buffer;
    size_ = size;
    head_ = count_ = 0;
    serial_.serial_on_transmit([this] { send_next(); });
}

uint8_t SendQueue::take() {
    uint8_t b = queue_[head_];
    head_ = uint16_t(head_ + 1 == size_ ? 0 : head_ + 1);
    --count_;
    return b;
}

void SendQueue::send_next() {
    const uint16_t base = serial_.port_base;
    if (count_) {
        serial_.send_dead = 0;
        pc_.out(uint16_t(base + UART_DATA), take());
    }
    if (!count_) pc_.out(uint16_t(base + UART_IER), 1);
}

void SendQueue::send_byte(uint8_t byte) {
    // A transmitter taken for dead gets nothing queued for it: each byte
    // gets serial_send's glance, and goes if the transmitter is back.
    if (!size_ || serial_.send_dead) {
        serial_.serial_send(byte);
        return;
    }
    const uint16_t base = serial_.port_base;
    if (count_ == 0) {
        pc_.out(uint16_t(base + UART_IER), 1);
        if (pc_.in(uint16_t(base + UART_LSR)) & 0x20) {
            serial_.send_dead = 0;
            pc_.out(uint16_t(base + UART_DATA), byte);
            return;
        }
    } else if (count_ == size_) {
        // A whole queue ahead of the line: the oldest byte goes as soon as
        // the transmitter takes it.
        if (!serial_.serial_send_ready_wait()) {
            // Dead: what is queued is an answer that will never be whole.
            head_ = count_ = 0;
            pc_.out(uint16_t(base + UART_IER), 1);
            return;  // the byte is lost
        }
        serial_.send_dead = 0;
        pc_.out(uint16_t(base + UART_DATA), take());
    }
    uint16_t at = uint16_t(head_ + count_);
    if (at >= size_) at = uint16_t(at - size_);
    queue_[at] = byte;
    ++count_;
    // The transmitter's interrupt takes them from here.
    if (count_ == 1) pc_.out(uint16_t(base + UART_IER), 3);
}

}  // namespace gvh
