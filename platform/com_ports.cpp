/*
 * Fits a machine with up to four serial ports and takes over int 14h from the BIOS. Installing
 * builds a UART for each present port, rebinds the service and writes the port bases into the BIOS
 * data area. From then on int 14h finds its port through that table, not through the
 * configuration, and drives the UART by port reads and writes as a guest program would. Plugs are
 * what the UARTs are connected to, either borrowed or owned here.
 */
#include "platform/com_ports.h"

#include <algorithm>
#include <stdexcept>

#include "platform/bios.h"
#include "platform/memory.h"

namespace pc {

// Ports count from 1, and the mask wraps other numbers into the table. Odd ports get IRQ 4 and
// even ones IRQ 3, so port 3 is at 0x3E8 and shares IRQ 4 with port 1.
ComPorts::Port ComPorts::standard_port(int n) {
    static constexpr uint16_t bases[COUNT] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    Port p;
    p.present = true;
    p.base = bases[(n - 1) & 3];
    p.irq = (n & 1) ? 4 : 3;
    return p;
}

ComPorts::Config ComPorts::standard() {
    Config c;
    c.ports[0] = standard_port(1);
    c.ports[1] = standard_port(2);
    return c;
}

// Comes after the BIOS power-on, which clears the data area and binds its own int 14h at this same
// address. Reusing the address leaves the interrupt vector valid.
ComPorts& ComPorts::install(Machine& m, Config cfg) {
    auto& ports = m.attach(std::make_unique<ComPorts>(m, cfg));
    FarPtr at = Bios::entry(0x14);
    m.unbind(at);
    m.bind(at, [&ports](Regs& r) { ports.int14(r); }, "BIOS int 14h serial");
    ports.write_bios_table();
    return ports;
}

ComPorts::ComPorts(Machine& m, Config cfg) : m_(m), cfg_(cfg) {
    for (int i = 0; i < COUNT; ++i) {
        const Port& p = cfg_.ports[i];
        if (p.present) uarts_[i] = std::make_unique<Uart8250>(m_, p.base, p.irq, p.chip);
    }
}

ComPorts::~ComPorts() = default;

Uart8250* ComPorts::uart(int n) const { return n >= 1 && n <= COUNT ? uarts_[n - 1].get() : nullptr; }

void ComPorts::plug(int n, Plug* p) {
    Uart8250* u = uart(n);
    if (!u) throw std::invalid_argument("COM" + std::to_string(n) + " has no UART to plug into");
    u->set_plug(p);
}

// The reference is taken before the move empties the pointer. Ownership lasts as long as this
// object.
Plug& ComPorts::plug(int n, std::unique_ptr<Plug> p) {
    Plug& ref = *p;
    owned_.push_back(std::move(p));
    plug(n, &ref);
    return ref;
}

Plug* ComPorts::plugged(int n) const {
    Uart8250* u = uart(n);
    return u ? u->plug() : nullptr;
}

void ComPorts::set_in_bios_table(int n, bool listed) {
    if (n < 1 || n > COUNT) return;
    cfg_.ports[n - 1].in_bios_table = listed;
    write_bios_table();
}

// Listed ports are packed to the front: with only port 2 present, slot 0 holds 0x2F8 and the other
// slots 0. Bits 9-11 of the equipment word carry the count, so two ports turn 0x0021 into 0x0421.
// Each call also resets the time-outs to 1.
void ComPorts::write_bios_table() {
    int listed = 0;
    for (int i = 0; i < COUNT; ++i) {
        const Port& p = cfg_.ports[i];
        if (p.present && p.in_bios_table) m_.bios().set_com_table(listed++, p.base);
    }
    for (int i = listed; i < COUNT; ++i) m_.bios().set_com_table(i, 0);
    BdaView bda{m_.mem()};
    uint16_t equipment = bda.get16(BdaView::EQUIPMENT);
    equipment = uint16_t((equipment & ~0x0E00) | (listed << 9));
    bda.set16(BdaView::EQUIPMENT, equipment);
    for (int i = 0; i < COUNT; ++i) bda.set_com_timeout(i, 1);
}

// ---- int 14h ----------------------------------------------------------------

std::pair<bool, uint8_t> ComPorts::wait_for_status(uint16_t port, uint8_t mask, int index) {
    // The BIOS counts its time-out in outer loops of 65536 port reads; a
    // count of 0 wraps to 256.
    int units = BdaView{m_.mem()}.com_timeout(index);
    if (units == 0) units = 256;
    Nanos deadline = m_.now() + Nanos(units) * 65536 * m_.costs().port_io;
    uint8_t v;
    for (;;) {
        // Reading before checking the deadline gives the port at least one look, and a time-out
        // returns the last status seen.
        v = m_.in(port);
        if ((v & mask) == mask) return {true, v};
        if (m_.now() >= deadline) return {false, v};
    }
}

// DX is a slot in the BIOS table counted from 0, which need not match the port's COM number.
void ComPorts::int14(Regs& r) {
    m_.charge(m_.costs().bios_call);
    m_.set_if(true);  // the BIOS waits for the port with interrupts on
    if (r.dx >= COUNT) return;  // a BIOS would read past its table; nothing sane is there
    int index = r.dx;
    uint16_t base = BdaView{m_.mem()}.com_base(index);
    if (base == 0) return;  // no such port: registers come back as they went in

    auto status = [&] {
        r.ah = m_.in(uint16_t(base + Uart8250::LSR));
        r.al = m_.in(uint16_t(base + Uart8250::MSR));
    };

    switch (r.ah) {
    case 0: {  // initialise from AL: speed (bits 7-5), parity, stop bits, word length
        static constexpr uint16_t divisors[8] = {0x417, 0x300, 0x180, 0xC0, 0x60, 0x30, 0x18, 0x0C};
        // For AL = 0xE3 the top three bits pick divisor 0x0C, 9600 baud, and the low five leave
        // 0x03: eight data bits, no parity, one stop bit.
        uint16_t d = divisors[r.al >> 5];
        m_.out(uint16_t(base + Uart8250::LCR), Uart8250::LCR_DLAB);
        m_.out(uint16_t(base + Uart8250::DLL), uint8_t(d));
        m_.out(uint16_t(base + Uart8250::DLM), uint8_t(d >> 8));
        // This also clears DLAB. Until then the next write would land in the divisor's high byte
        // instead of the interrupt enable register.
        m_.out(uint16_t(base + Uart8250::LCR), uint8_t(r.al & 0x1F));
        m_.out(uint16_t(base + Uart8250::IER), 0);
        status();
        break;
    }
    case 1: {  // send AL: raise DTR and RTS, wait for DSR and CTS, then for THRE
        uint8_t ch = r.al;
        m_.out(uint16_t(base + Uart8250::MCR), Uart8250::MCR_DTR | Uart8250::MCR_RTS);
        auto [ready, msr] = wait_for_status(uint16_t(base + Uart8250::MSR), Uart8250::MSR_DSR | Uart8250::MSR_CTS, index);
        if (!ready) {
            // Bit 7 marks the time-out; the other bits are the status last read, here the modem's
            // and below the line's.
            r.ah = uint8_t(msr | 0x80);
            break;
        }
        auto [empty, lsr] = wait_for_status(uint16_t(base + Uart8250::LSR), Uart8250::LSR_THRE, index);
        if (!empty) {
            r.ah = uint8_t(lsr | 0x80);
            break;
        }
        m_.out(uint16_t(base + Uart8250::THR), ch);
        r.ah = lsr;
        break;
    }
    case 2: {  // receive into AL: raise DTR, wait for DSR, then for data
        // The whole register is written, so RTS drops if an earlier send had raised it.
        m_.out(uint16_t(base + Uart8250::MCR), Uart8250::MCR_DTR);
        auto [ready, msr] = wait_for_status(uint16_t(base + Uart8250::MSR), Uart8250::MSR_DSR, index);
        if (!ready) {
            r.ah = uint8_t(msr | 0x80);
            break;
        }
        auto [got, lsr] = wait_for_status(uint16_t(base + Uart8250::LSR), Uart8250::LSR_DR, index);
        if (!got) {
            r.ah = uint8_t(lsr | 0x80);
            break;
        }
        // Keeps only the overrun, parity, framing and break bits, so AH is 0 for a byte received
        // without error.
        r.ah = uint8_t(lsr & 0x1E);
        r.al = m_.in(uint16_t(base + Uart8250::RBR));
        break;
    }
    case 3: status(); break;
    default: break;
    }
}

}  // namespace pc
