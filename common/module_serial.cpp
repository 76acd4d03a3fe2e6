#include "common/module_serial.h"

namespace gv {

int16_t parity_code_from_letter(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    if (letter == 'O') return 1;
    if (letter == 'E') return 2;
    return 0;
}

namespace {

// Bits of one character on the line: start, data, parity, stop.
uint32_t frame_bits(uint16_t lcr) {
    uint32_t data = 5 + (lcr & 3);
    uint32_t parity = (lcr & 0x08) ? 1 : 0;
    uint32_t stop = (lcr & 0x04) ? 2 : 1;
    return 1 + data + parity + stop;
}

}  // namespace

void ModuleSerial::serial_open(const LineSettings& s, ReceiveHandler handler) {
    receive_ = std::move(handler);
    if (s.port_number == 1) {
        port_base = 0x3F8;
        port_irq = 4;
        port_vector = 0x0C;
    } else {
        port_base = 0x2F8;
        port_irq = 3;
        port_vector = 0x0B;
    }
    pic_and_mask = uint8_t(~(1u << port_irq));

    // A 16550 left with its FIFOs on by another program would report IIR
    // values with the FIFO bits set; on an 8250 this write goes nowhere.
    pc_.out(uint16_t(port_base + UART_FCR), 0);

    line_control = 0;
    line_control |= uint16_t((s.data_bits - 5) & 3);
    line_control |= uint16_t(((s.stop_bits - 1) & 1) << 2);
    if (s.parity_code == 1) line_control |= 0x08;
    if (s.parity_code == 2) line_control |= 0x18;
    pc_.out(uint16_t(port_base + UART_LCR), uint8_t(line_control | 0x80));

    // The divisor latch takes the low 16 bits; a speed of 0 or less has no
    // divisor at all (the modules refuse it before they get here).
    int32_t div = s.baud_rate > 0 ? int32_t(115200) / s.baud_rate : 0;
    divisor = uint16_t(div);
    pc_.out(uint16_t(port_base + UART_DATA), uint8_t(divisor & 0xFF));
    pc_.out(uint16_t(port_base + UART_IER), uint8_t(divisor >> 8));
    pc_.out(uint16_t(port_base + UART_LCR), uint8_t(line_control & 0x7F));

    // Four character times, at no less than a microsecond per LSR read.
    // 4 x 1000000 / 115200 is 625 / 18 exactly, which keeps this in 32 bits.
    uint32_t div_eff = divisor ? divisor : 65536u;
    send_patience = uint32_t(frame_bits(line_control)) * div_eff * 625u / 18u + 16;
    // By the clock, the same four character times (4000 / 115200 is 5 / 144)
    // and SEND_GRACE_MS on top. A live 8250 frees its holding register
    // within two character times of a write; an emulated one is paced by
    // its host, and a busy host can hold it back for many more. Only a
    // transmitter that stays busy that long counts as dead.
    send_patience_ms = uint16_t((uint32_t(frame_bits(line_control)) * div_eff * 5u + 143u) / 144u + SEND_GRACE_MS);
    send_dead = 0;

    saved_serial_vector = pc_.getvect(port_vector);
    // It reads the UART, not the interrupted registers: the cheap entry.
    serial_entry = pc_.bind_isr_plain(ENTRY_SERIAL_ISR, [this] { serial_isr(); }, "serial_isr");
    pc_.setvect(port_vector, serial_entry);

    saved_mcr = pc_.in(uint16_t(port_base + UART_MCR));
    pc_.out(uint16_t(port_base + UART_MCR), uint8_t(saved_mcr | 0x0B));  // DTR, RTS, OUT2

    saved_pic_mask = pc_.in(PIC_MASK);
    saved_ier = pc_.in(uint16_t(port_base + UART_IER));
    pc_.out(PIC_MASK, uint8_t(pc_.in(PIC_MASK) & pic_and_mask));
    serial_transmit_interrupt(true);
    pc_.out(PIC_COMMAND, PIC_EOI);

    // Whatever was pending goes.
    pc_.in(uint16_t(port_base + UART_DATA));
    pc_.in(uint16_t(port_base + UART_IIR));
    pc_.in(uint16_t(port_base + UART_LSR));
    pc_.in(uint16_t(port_base + UART_MSR));
    open = true;
}

void ModuleSerial::serial_isr() {
    uint8_t iir = pc_.in(uint16_t(port_base + UART_IIR));
    for (;;) {
        if (iir == 4) {
            uint8_t byte = pc_.in(uint16_t(port_base + UART_DATA));
            if (receive_) receive_(byte);
        } else if (iir == 2 && transmit_) {
            transmit_();
        }
        // A transmitter-empty interrupt nobody feeds the line from is
        // cleared by the read.
        // An answer sent with interrupts on has ended this interrupt at the
        // 8259 already; a second end would end whatever it interrupted.
        if (answer_eoi_sent)
            answer_eoi_sent = 0;
        else
            pc_.out(PIC_COMMAND, PIC_EOI);
        iir = pc_.in(uint16_t(port_base + UART_IIR));
        // With FIFOs off, bit 0 is set only in 01h (nothing pending); testing
        // the bit also ends the loop when no UART answers (FFh).
        if (iir & 1) break;
    }
}

void ModuleSerial::serial_answer_begin() {
    pc_.out(PIC_MASK, uint8_t(pc_.in(PIC_MASK) | uint8_t(~pic_and_mask)));
    pc_.out(PIC_COMMAND, PIC_EOI);
    answer_eoi_sent = 1;
    pc_.enable();
}

void ModuleSerial::serial_answer_end() {
    pc_.disable();
    pc_.out(PIC_MASK, uint8_t(pc_.in(PIC_MASK) & pic_and_mask));
}

void ModuleSerial::serial_send(uint8_t byte) {
    serial_transmit_interrupt(false);  // received data only from now on
    if (!serial_send_ready_wait()) return;  // the byte is lost
    serial_put(byte);
}

bool ModuleSerial::serial_send_ready_wait() {
    // Once the transmitter has outlasted the whole patience it is taken for
    // dead, and each byte after that gets only a glance at LSR: a whole
    // update sent into a dead transmitter from inside the receive interrupt
    // then costs the patience once, not once a byte. The first time THRE
    // shows again, the full patience is back.
    const uint32_t reads_allowed = send_dead ? SEND_DEAD_READS : send_patience;
    uint32_t reads = 0;
    uint16_t waited_ms = 0;
    while (!serial_send_ready()) {
        if (++reads < reads_allowed) continue;
        // The reads are counted at the microsecond an ISA bus takes for one.
        // On an emulated PC they cost next to nothing, so the patience is
        // waited out by the clock as well.
        if (send_dead || waited_ms >= send_patience_ms) {
            send_dead = 1;
            return false;
        }
        pc_.delay(1);
        ++waited_ms;
    }
    return true;
}

void ModuleSerial::serial_close() {
    if (!open) return;
    // A program that hooked the vector since chains to us; writing the old
    // handler over its hook would cut it off.
    const bool vector_ours = pc_.getvect(port_vector) == serial_entry;
    pc_.disable();
    pc_.out(uint16_t(port_base + UART_MCR), saved_mcr);
    // Only this line's bit goes back as it was: the other seven belong to
    // whoever changed them since (another module, a mouse driver), and
    // writing back the whole byte would cut them off.
    uint8_t own_bit = uint8_t(1u << port_irq);
    uint8_t now = pc_.in(PIC_MASK);
    pc_.out(PIC_MASK, uint8_t((now & ~own_bit) | (saved_pic_mask & own_bit)));
    pc_.out(uint16_t(port_base + UART_IER), saved_ier);
    if (vector_ours) pc_.setvect(port_vector, saved_serial_vector);
    pc_.enable();
    open = false;
}

}  // namespace gv
