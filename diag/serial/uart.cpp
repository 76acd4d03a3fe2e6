// Register access for the UART at port_base and the 8259, one port access
// per register, and the two COM interrupt vectors read and written straight
// in the vector table.
#include "diag/serial/driver.h"

namespace diag {

uint16_t SerialDriver::uart_read_lsr() { return pc_.in(uint16_t(port_base + LSR)); }
uint16_t SerialDriver::uart_read_msr() { return pc_.in(uint16_t(port_base + MSR)); }
uint16_t SerialDriver::uart_read_iir() { return pc_.in(uint16_t(port_base + IIR)); }
uint16_t SerialDriver::uart_read_lcr() { return pc_.in(uint16_t(port_base + LCR)); }
void SerialDriver::uart_write_lcr(uint8_t value) { pc_.out(uint16_t(port_base + LCR), value); }
uint16_t SerialDriver::uart_read_mcr() { return pc_.in(uint16_t(port_base + MCR)); }
void SerialDriver::uart_write_mcr(uint8_t value) { pc_.out(uint16_t(port_base + MCR), value); }

// Offset 1 is the divisor's high byte while DLAB is set; whatever a divisor
// write left behind, IER is reached as IER.
uint16_t SerialDriver::uart_read_ier() {
    uart_write_lcr(uint8_t(uart_read_lcr() & 0x7F));
    return pc_.in(uint16_t(port_base + IER));
}

uint16_t SerialDriver::uart_write_ier(uint8_t value) {
    uart_write_lcr(uint8_t(uart_read_lcr() & 0x7F));
    pc_.out(uint16_t(port_base + IER), value);
    return pc_.in(uint16_t(port_base + RBR));
}

// The BIOS init byte has no code above 9600, so 19200 is programmed here.
void SerialDriver::uart_set_divisor_19200() {
    uint8_t lcr = uint8_t(uart_read_lcr());
    uart_write_lcr(0x80);
    pc_.out(uint16_t(port_base + DLL), 6);
    pc_.out(uint16_t(port_base + DLM), 0);
    uart_write_lcr(lcr);
    // Clear the status changes, line errors and pending conditions that
    // reprogramming leaves behind.
    uart_read_msr();
    uart_read_lsr();
    uart_read_iir();
    uart_read_ier();
    pic_read_mask();
}

// Some controllers do not take a mask write at once: check it, and write it
// again, up to three times.
void SerialDriver::pic_unmask_irq(int irq) {
    uint8_t value = uint8_t(pc_.in(PIC_MASK) & ~(1u << irq));
    pc_.out(PIC_MASK, value);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (pc_.in(PIC_MASK) == value) return;
        pc_.out(PIC_MASK, value);
    }
}

void SerialDriver::pic_mask_irq(int irq) {
    pc_.out(PIC_MASK, uint8_t(pc_.in(PIC_MASK) | (1u << irq)));
}
void SerialDriver::pic_eoi() { pc_.out(PIC_CMD, 0x20); }
uint16_t SerialDriver::pic_read_mask() { return pc_.in(PIC_MASK); }

void SerialDriver::irq_vectors_save() {
    saved_irq_vectors[0] = pc_.peek(0x0000, 0x002C);
    saved_irq_vectors[1] = pc_.peek(0x0000, 0x002E);
    saved_irq_vectors[2] = pc_.peek(0x0000, 0x0030);
    saved_irq_vectors[3] = pc_.peek(0x0000, 0x0032);
}

void SerialDriver::irq_vectors_restore() {
    pc_.poke(0x0000, 0x002C, saved_irq_vectors[0]);
    pc_.poke(0x0000, 0x002E, saved_irq_vectors[1]);
    pc_.poke(0x0000, 0x0030, saved_irq_vectors[2]);
    pc_.poke(0x0000, 0x0032, saved_irq_vectors[3]);
}

uint16_t SerialDriver::com_table(int n) { return pc_.peek(0x0040, uint16_t(2 * (n - 1))); }
void SerialDriver::com_table_set(int n, uint16_t base) {
    pc_.poke(0x0040, uint16_t(2 * (n - 1)), base);
}

}  // namespace diag
