// The receive interrupt and the circular queue it fills.
#include <cstring>

#include "diag/serial/driver.h"

namespace diag {

void SerialDriver::rx_isr() {
    // Higher-priority interrupts (the timer, the keyboard) may come in; this
    // IRQ cannot until the end of interrupt below.
    pc_.enable();
    uint8_t byte = pc_.in(uint16_t(port_base + RBR));
    uint16_t next = uint16_t(rx_head + 1);
    if (next >= rx_size) next = rx_start;
    // A full queue keeps what it holds: overwriting unread bytes would make
    // it read as empty and would break the text at the start of rx_buffer.
    if (next != rx_tail) {
        rx_buffer[rx_head] = byte;
        rx_head = next;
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
    rx_head = rx_tail = rx_start = 0;
    rx_size = uint16_t(size);
    std::memset(rx_buffer, 0, size_t(size));
}

int SerialDriver::rxq_get() {
    if (rx_tail == rx_head) return -1;
    uint8_t byte = rx_buffer[rx_tail];
    uint16_t next = uint16_t(rx_tail + 1);
    rx_tail = next >= rx_size ? rx_start : next;
    return byte;
}

int SerialDriver::rxq_has_data() { return rx_tail != rx_head ? 1 : 0; }

void SerialDriver::rxq_flush() {
    while (rxq_get() != -1) {
    }
}

void SerialDriver::rxq_echo() {
    pc::Conio& con = windows_.con();
    for (int c = rxq_get(); c != -1; c = rxq_get()) con.put_char(char(c));
}

bool SerialDriver::rx_text_contains(const char* text) const {
    // rx_buffer has one byte more than the queue uses, always 0, so the
    // text ends inside the buffer even when the queue is full.
    return std::strstr(reinterpret_cast<const char*>(rx_buffer), text) != nullptr;
}

int SerialDriver::rx_text_length() const {
    return int(std::strlen(reinterpret_cast<const char*>(rx_buffer)));
}

}  // namespace diag
