// Two PCs joined by a null-modem cable, each sending continuously with a
// polled transmitter and taking what arrives in its receive interrupt: the
// busiest a serial line gets. Shared by the exchange benchmarks and the line
// trace that shows a change to the platform kept every byte where it was.
#pragma once
#include <memory>
#include <vector>

#include "platform/com_ports.h"
#include "platform/machine.h"
#include "platform/plugs/null_modem.h"
#include "platform/simulation.h"

namespace busy {

struct Line {
    uint16_t divisor = 12;       // 9600 bps
    bool fifo = false;           // a 16550A with its FIFOs on (trigger level 8)
};

struct Pc {
    Pc(const char* name, int com, bool fifo)
        : m(pc::Machine::Config{name}), ports(pc::ComPorts::install(m, config(fifo))), com(com) {}
    pc::Machine m;
    pc::ComPorts& ports;
    int com;
    long received = 0;
    uint8_t sink = 0;

    static pc::ComPorts::Config config(bool fifo) {
        pc::ComPorts::Config c = pc::ComPorts::standard();
        if (fifo)
            for (auto& p : c.ports) p.chip = pc::UartChip::ns16550a;
        return c;
    }

    void open(uint16_t base, int irq, Line line) {
        m.out(uint16_t(base + 3), 0x80);
        m.out(uint16_t(base + 0), uint8_t(line.divisor));
        m.out(uint16_t(base + 1), uint8_t(line.divisor >> 8));
        m.out(uint16_t(base + 3), 0x03);
        if (line.fifo) m.out(uint16_t(base + 2), 0x87);
        pc::FarPtr isr{0x0100, 0x2000};
        m.bind(isr, [this, base, fifo = line.fifo](pc::Regs&) {
            for (uint8_t iir = m.in(uint16_t(base + 2)); (iir & 0x01) == 0; iir = m.in(uint16_t(base + 2))) {
                if (!fifo && iir == 0x04) {
                    sink = uint8_t(sink + m.in(base));
                    ++received;
                } else if (fifo && ((iir & 0x0F) == 0x04 || (iir & 0x0F) == 0x0C)) {
                    while (m.in(uint16_t(base + 5)) & 0x01) {
                        sink = uint8_t(sink + m.in(base));
                        ++received;
                    }
                }
                m.out(0x20, 0x20);
            }
        }, "busy serial isr");
        m.set_vector(uint8_t(irq == 4 ? 0x0C : 0x0B), isr);
        m.out(uint16_t(base + 4), 0x0B);
        m.out(0x21, uint8_t(m.in(0x21) & ~(1 << irq)));
        m.out(uint16_t(base + 1), 0x01);
        m.out(0x20, 0x20);
    }

    // Sends for ever (with the FIFO: in bursts of 16 whenever it is empty).
    void program(bool send, Line line) {
        uint16_t base = com == 1 ? 0x3F8 : 0x2F8;
        open(base, com == 1 ? 4 : 3, line);
        if (send) {
            for (uint8_t b = 0;;) {
                while (!(m.in(uint16_t(base + 5)) & 0x20)) {}
                for (int i = 0; i < (line.fifo ? 16 : 1); ++i) m.out(base, b++);
            }
        }
        for (;;) m.idle_next();
    }
};

// `pairs` busy pairs in one simulation.
struct Rig {
    std::vector<std::unique_ptr<Pc>> pcs;
    std::vector<std::unique_ptr<pc::NullModemCable>> cables;
    pc::Simulation sim;

    Rig(int pairs, bool send, Line line) {
        for (int i = 0; i < pairs; ++i) {
            auto& a = *pcs.emplace_back(std::make_unique<Pc>(pairs == 1 ? "alpha" : "a", 1, line.fifo));
            auto& b = *pcs.emplace_back(std::make_unique<Pc>(pairs == 1 ? "beta" : "b", 2, line.fifo));
            auto& cable = *cables.emplace_back(std::make_unique<pc::NullModemCable>());
            cable.connect(a.ports, 1, b.ports, 2);
            sim.add(a.m);
            sim.add(b.m);
            cable.add_to(sim);
            a.m.start([&a, send, line] { a.program(send, line); });
            b.m.start([&b, send, line] { b.program(send, line); });
        }
    }
    // The cables go before the machines they join.
    ~Rig() { cables.clear(); }

    long received() const {
        long n = 0;
        for (const auto& p : pcs) n += p->received;
        return n;
    }
};

}  // namespace busy
