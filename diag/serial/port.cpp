// Opening, setting up and closing the selected COM port, and the timed
// sequences on its modem control lines and transmitter.
#include "diag/serial/driver.h"

namespace diag {

namespace {
// Gives the rate bits (5 to 7) of the int 14h initialisation byte. 19200 borrows the 9600 code,
// and port_set_baud then replaces the divisor; a rate missing from the list becomes 2400.
uint8_t bios_speed_code(unsigned speed) {
    switch (speed) {
        case 300: return 0x40;
        case 1200: return 0x80;
        case 2400: return 0xA0;
        case 4800: return 0xC0;
        case 9600: return 0xE0;
        case 19200: return 0xE0;
        default: return 0xA0;
    }
}
}  // namespace

void SerialDriver::select_port(int port, int& bios_index) {
    if (port < 1 || port > 4) port = 1;
    port_base = com_table(port);
    bios_index = port - 1;
}

void SerialDriver::port_set_baud(unsigned speed, int port) {
    int index = 0;
    select_port(port, index);
    pc::Regs r{};
    r.ah = 0x00;
    r.al = uint8_t(bios_speed_code(speed) | 0x03);  // 8 data bits, 1 stop bit, no parity
    r.dx = uint16_t(index);
    pc_.int86(0x14, r);
    if (speed == 19200) uart_set_divisor_19200();
}

// The old vectors are saved before setvect replaces one of them, and port_close must run before
// another open, or the saved copy would hold rx_isr. COM3, for instance, gives index 2, IRQ 4 and
// vector 0Ch.
void SerialDriver::port_open(unsigned speed, int port) {
    irq_vectors_save();
    int index = 0;
    select_port(port, index);
    bool irq4 = index == 0 || index == 2;
    int irq = irq4 ? 4 : 3;
    uint8_t vector = irq4 ? 0x0C : 0x0B;
    pic_unmask_irq(irq);
    if (!rx_isr_bound_) {
        rx_isr_at_ = pc_.bind_isr(RX_ISR_OFFSET, [this](pc::Regs&) { rx_isr(); }, "vandrel rx_isr");
        rx_isr_bound_ = true;
    }
    pc_.setvect(vector, rx_isr_at_);
    port_set_baud(speed, index + 1);
    uart_write_ier(0x01);
    pic_eoi();
    modem_dtr_cycle();
    rxq_reset(RX_SIZE);
}

void SerialDriver::port_shutdown() {
    uart_write_mcr(0);
    uart_read_lsr();
    pc_.disable();
    // The IRQ is found by matching port_base against the BIOS table, so the table must still hold
    // the base the port was opened with.
    if (port_base == com_table(1) || port_base == com_table(3)) pic_mask_irq(4);
    if (port_base == com_table(2) || port_base == com_table(4)) pic_mask_irq(3);
    uart_write_ier(0);
    pic_eoi();
    pc_.enable();
}

void SerialDriver::port_close() {
    // The UART is silenced before the vectors go back; otherwise a received byte could interrupt
    // into the old handler.
    port_shutdown();
    irq_vectors_restore();
    uart_write_ier(0);
}

// Polls bit 5 of LSR (transmitter holding register empty) up to 2000 times, with a pause before
// each; on -1 the byte was not written.
int SerialDriver::uart_send_byte(uint8_t byte) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
        pause(1);
        if (uart_read_lsr() & 0x20) {
            pc_.out(uint16_t(port_base + THR), byte);
            return 0;
        }
    }
    return -1;
}

int SerialDriver::modem_send_command(const char* text) {
    for (const char* p = text; *p; ++p) {
        uart_send_byte(uint8_t(*p));
        pause(80);
    }
    return uart_send_byte(13);
}

void SerialDriver::modem_escape() {
    // The silence on both sides is the guard time by which a Hayes-type modem tells the +++ escape
    // from ordinary data.
    pause(2500);
    for (int i = 0; i < 3; ++i) uart_send_byte('+');
    pause(2500);
}

void SerialDriver::modem_dtr_cycle() {
    uart_read_msr();
    uart_read_lsr();
    uart_write_mcr(uint8_t(uart_read_mcr() & 0xFE));
    pause(1000);
    uart_write_mcr(0x07);  // OUT2 off: the interrupt line stays gated off meanwhile
    pause(1000);
    uart_write_mcr(0x0B);
    uart_read_lsr();
}

void SerialDriver::modem_hard_reset() {
    uart_read_lsr();
    uart_read_msr();
    uart_write_mcr(uint8_t(uart_read_mcr() & 0xFE));
    pause(1000);
    uart_write_mcr(uint8_t(uart_read_mcr() | 0x01));
    modem_escape();
    modem_send_command("ATZ");
    pause(3000);
    rxq_flush();
}

}  // namespace diag
