// The receive interrupt and the circular queue it fills.
#include <cstring>

#include "diag/serial/driver.h"

namespace diag {

void SerialDriver::rx_isr() {
    // Higher-priority interrupts (the timer, the keyboard) may come in; this
    // IRQ cannot until the end of interrupt below.
    pc_.enable();
    uint8_t byte = pc_.in(uint16_t(port_base + RBR));
    uint16_t next = uint16_t(rx_head_ + 1);
    if (next >= rx_size_) next = rx_start_;
    // A full queue keeps what it holds: overwriting unread bytes would make
    // it read as empty and would break the text at the start of rx_buffer_.
    if (next != rx_tail_) {
        rx_buffer_[rx_head_] = byte;
        rx_head_ = next;
    }
    pic_eoi();
}

uint16_t SerialDriver::rx_service_once() {
    rx_isr();
    uart_read_msr();
    return uart_read_lsr();
}

void SerialDriver::rxq_reset(int size) {
    if (size < 1 || size > RX_SIZE) size = RX_SIZE;
    rx_head_ = rx_tail_ = rx_start_ = 0;
    rx_size_ = uint16_t(size);
    std::memset(rx_buffer_, 0, size_t(size));
}

int SerialDriver::rxq_get() {
    if (rx_tail_ == rx_head_) return -1;
    uint8_t byte = rx_buffer_[rx_tail_];
    uint16_t next = uint16_t(rx_tail_ + 1);
    rx_tail_ = next >= rx_size_ ? rx_start_ : next;
    return byte;
}

int SerialDriver::rxq_has_data() { return rx_tail_ != rx_head_ ? 1 : 0; }

void SerialDriver::rxq_flush() {
    while (rxq_get() != -1) {
    }
}

void SerialDriver::rxq_echo() {
    for (int c = rxq_get(); c != -1; c = rxq_get()) windows_.con().put_char(char(c));
}

bool SerialDriver::rx_text_contains(const char* text) const {
    // rx_buffer_ has one byte more than the queue uses, always 0, so the
    // text ends inside the buffer even when the queue is full.
    return std::strstr(reinterpret_cast<const char*>(rx_buffer_), text) != nullptr;
}

int SerialDriver::rx_text_length() const {
    return int(std::strlen(reinterpret_cast<const char*>(rx_buffer_)));
}

}  // namespace diag
