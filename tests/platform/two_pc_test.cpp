// Two PCs joined by a null-modem cable, each running a program that drives its
// UART with a receive interrupt and a polled transmitter, both ways at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com_ports.h"
#include "platform/line_monitor.h"
#include "platform/machine.h"
#include "platform/plugs/null_modem.h"
#include "platform/simulation.h"

using namespace pc;

namespace {

constexpr int BYTES = 3000;

// Members initialise in declaration order, so m must stay ahead of ports, which is installed on
// it.
struct Pc {
    Pc(const char* name, int com) : m(Machine::Config{name}), ports(ComPorts::install(m)), com(com) {}
    Machine m;
    ComPorts& ports;
    int com;
    std::vector<uint8_t> out, in;
    uint8_t line_errors = 0;

    // Opens the port at 9600 8N1 with a receive interrupt, sends `out` with a
    // polled transmitter and waits until as many bytes came back.
    void program() {
        uint16_t base = com == 1 ? 0x3F8 : 0x2F8;
        int irq = com == 1 ? 4 : 3;
        // Bit 7 of the line control register turns the first two registers into the divisor latch:
        // 115200 / 12 gives 9600 baud. Writing 03h selects 8N1 and turns them back into data and
        // interrupt enable.
        m.out(uint16_t(base + 3), 0x80);
        m.out(uint16_t(base + 0), 12);
        m.out(uint16_t(base + 1), 0);
        m.out(uint16_t(base + 3), 0x03);
        FarPtr isr{0x0100, 0x2000};
        m.bind(isr, [this, base](Regs&) {
            // Looping until the identification register reads 01h, nothing pending, also takes a
            // byte that arrives while the handler runs. 04h is received data, and reading the byte
            // clears that cause.
            for (uint8_t iir = m.in(uint16_t(base + 2)); iir != 0x01; iir = m.in(uint16_t(base + 2))) {
                if (iir == 0x04) in.push_back(m.in(base));
                m.out(0x20, 0x20);
            }
        }, "test serial isr");
        m.set_vector(uint8_t(irq == 4 ? 0x0C : 0x0B), isr);
        // Bit 3, OUT2, gates the UART's interrupt onto the bus; without it no receive interrupt
        // reaches the controller.
        m.out(uint16_t(base + 4), uint8_t(m.in(uint16_t(base + 4)) | 0x0B));
        m.out(0x21, uint8_t(m.in(0x21) & ~(1 << irq)));
        m.out(uint16_t(base + 1), 0x01);
        m.out(0x20, 0x20);
        // Reading the data, identification, line status and modem status registers drops
        // conditions left pending from before the set-up.
        for (int r : {0, 2, 5, 6}) m.in(uint16_t(base + r));
        for (uint8_t b : out) {
            // Reading the line status clears its error bits, so each poll is folded into
            // line_errors. Bit 5 says the holding register can take the next byte.
            uint8_t lsr;
            while (!((lsr = m.in(uint16_t(base + 5))) & 0x20)) line_errors |= lsr & 0x1E;
            line_errors |= lsr & 0x1E;
            m.out(base, b);
        }
        while (in.size() < out.size()) m.idle_next();
    }
};

struct Exchange {
    Pc a{"alpha", 1}, b{"beta", 2};
    NullModemCable cable;
    Simulation sim;
    LineMonitor monitor;
    bool done = false;

    Exchange() {
        for (int i = 0; i < BYTES; ++i) {
            // Both multipliers are odd, so each pattern runs through all 256 values before
            // repeating, and a lost or doubled byte puts the rest out of step.
            a.out.push_back(uint8_t(i * 7 + 1));
            b.out.push_back(uint8_t(i * 13 + 5));
        }
        cable.connect(a.ports, a.com, b.ports, b.com);
        sim.add(a.m);
        sim.add(b.m);
        cable.add_to(sim);
        monitor.watch(a.m);
        monitor.watch(b.m);
        a.m.start([this] { a.program(); });
        b.m.start([this] { b.program(); });
        // 3000 characters of ten bits take 3.125 s at 9600 baud and both directions run at once,
        // so the 10 s limit leaves ample room.
        done = sim.run_until_true([&] { return a.m.entry_done() && b.m.entry_done(); }, 10 * SEC);
    }
};

TEST(TwoPcs, ExchangeBothWaysAt9600LosesNothing) {
    Exchange x;
    ASSERT_TRUE(x.done);
    EXPECT_TRUE(x.a.m.faults().empty());
    EXPECT_TRUE(x.b.m.faults().empty());
    EXPECT_EQ(x.a.in, x.b.out);
    EXPECT_EQ(x.b.in, x.a.out);
    EXPECT_EQ(x.a.line_errors, 0);
    EXPECT_EQ(x.b.line_errors, 0);

    // The line runs at its rate: back-to-back bytes one character time apart,
    // each arriving one character time after it started.
    const Nanos ct = CharFormat{12, 0x03}.char_time();
    for (const char* pc : {"alpha", "beta"}) {
        std::vector<Nanos> tx, rx;
        const char* other = std::string(pc) == "alpha" ? "beta" : "alpha";
        for (const auto& e : x.monitor.entries()) {
            if (e.tx && e.pc == pc) tx.push_back(e.at);
            if (!e.tx && e.pc == other) rx.push_back(e.at);
        }
        ASSERT_EQ(tx.size(), size_t(BYTES));
        ASSERT_EQ(rx.size(), size_t(BYTES));
        // Exact equality holds only if the polled loop refills the holding register before the
        // shift register runs empty.
        for (int i = 1; i < BYTES; ++i) ASSERT_EQ(tx[i] - tx[i - 1], ct) << pc << " byte " << i;
        for (int i = 0; i < BYTES; ++i) {
            ASSERT_GE(rx[i] - tx[i], ct) << pc << " byte " << i;
            ASSERT_LT(rx[i] - tx[i], ct + 20 * US) << pc << " byte " << i;
        }
    }
    Nanos span = x.monitor.entries().back().at;
    EXPECT_GT(span, BYTES * ct);
    EXPECT_LT(span, BYTES * ct + 50 * MS);
}

TEST(TwoPcs, TwoRunsGiveTheSameLineLog) {
    std::string first, second;
    {
        Exchange x;
        ASSERT_TRUE(x.done);
        first = x.monitor.text();
    }
    {
        Exchange x;
        ASSERT_TRUE(x.done);
        second = x.monitor.text();
    }
    // Each direction logs 3000 sends and 3000 receipts, one line apiece: 12000 in all.
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 4 * BYTES);
    EXPECT_TRUE(first == second) << "the logs differ";
}

}  // namespace
