#include "host/send_queue.h"

namespace gvh {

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
    if (count_) serial_.serial_put(take());
    if (!count_) serial_.serial_transmit_interrupt(false);
}

void SendQueue::send_byte(uint8_t byte) {
    // A transmitter taken for dead gets nothing queued for it: each byte
    // gets serial_send's glance, and goes if the transmitter is back.
    if (!size_ || serial_.send_dead) {
        serial_.serial_send(byte);
        return;
    }
    if (count_ == 0) {
        serial_.serial_transmit_interrupt(false);
        if (serial_.serial_send_ready()) {
            serial_.serial_put(byte);
            return;
        }
    } else if (count_ == size_) {
        // A whole queue ahead of the line: the oldest byte goes as soon as
        // the transmitter takes it.
        if (!serial_.serial_send_ready_wait()) {
            // Dead: what is queued is an answer that will never be whole.
            head_ = count_ = 0;
            serial_.serial_transmit_interrupt(false);
            return;  // the byte is lost
        }
        serial_.serial_put(take());
    } else if (serial_.serial_send_ready()) {
        // The transmitter's interrupt is held off while an answer is built
        // inside the receive handler (the line is masked at the 8259): the
        // line is fed from here too, oldest byte first, rather than left
        // idle until the queue is full.
        serial_.serial_put(take());
    }
    uint16_t at = uint16_t(head_ + count_);
    if (at >= size_) at = uint16_t(at - size_);
    queue_[at] = byte;
    ++count_;
    // The transmitter's interrupt takes them from here.
    if (count_ == 1) serial_.serial_transmit_interrupt(true);
}

}  // namespace gvh
