// Machines of one simulation run on several threads at once see exactly what
// they see taking turns on one: every byte on every line at the same virtual
// time, recorded in the same order, with bytes and modem-line changes crossing
// between machines on different threads in both directions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com_ports.h"
#include "platform/line_monitor.h"
#include "platform/machine.h"
#include "platform/plugs/null_modem.h"
#include "platform/simulation.h"

using namespace pc;

namespace {

// One end of a chatty link: sends a counter with a polled transmitter,
// echoes every byte it takes in its receive interrupt, and every so often
// drops and raises DTR, which the far end sees as DSR and DCD. Loops of
// different paces make bytes and line changes fall at times of every sort
// relative to the other machine's own events.
struct Chatty {
    Machine m;
    ComPorts& ports;
    uint16_t base;
    int irq;
    uint16_t divisor;
    int pace;  // extra port reads between bytes
    std::vector<uint8_t> got;
    std::vector<uint8_t> msr;
    uint16_t later_divisor = 0;  // switched to after 100 bytes

    Chatty(std::string name, int com, uint16_t divisor, int pace)
        : m(Machine::Config{std::move(name)}),
          ports(ComPorts::install(m)),
          base(com == 1 ? 0x3F8 : 0x2F8),
          irq(com == 1 ? 4 : 3),
          divisor(divisor),
          pace(pace) {}

    void program() {
        m.out(uint16_t(base + 3), 0x80);
        m.out(base, uint8_t(divisor));
        m.out(uint16_t(base + 1), uint8_t(divisor >> 8));
        m.out(uint16_t(base + 3), 0x03);
        FarPtr isr{0x0100, 0x2000};
        m.bind(isr, [this](Regs&) {
            for (uint8_t iir = m.in(uint16_t(base + 2)); (iir & 1) == 0; iir = m.in(uint16_t(base + 2))) {
                if (iir == 0x04) got.push_back(m.in(base));
                if (iir == 0x00) msr.push_back(m.in(uint16_t(base + 6)));
                m.out(0x20, 0x20);
            }
        }, "chatty isr");
        m.set_vector(uint8_t(irq == 4 ? 0x0C : 0x0B), isr);
        m.out(uint16_t(base + 4), 0x0B);
        m.out(0x21, uint8_t(m.in(0x21) & ~(1 << irq)));
        m.out(uint16_t(base + 1), 0x09);  // received data and modem status
        for (int n = 0;; ++n) {
            uint8_t b = uint8_t(n);
            while (!(m.in(uint16_t(base + 5)) & 0x20)) {}
            if (n == 100 && later_divisor) {
                m.out(uint16_t(base + 3), 0x83);
                m.out(base, uint8_t(later_divisor));
                m.out(uint16_t(base + 3), 0x03);
            }
            for (int i = 0; i < pace; ++i) m.in(uint16_t(base + 6));
            m.out(base, got.empty() ? b : uint8_t(got.back() ^ b));
            if (b % 37 == 0) {
                m.out(uint16_t(base + 4), 0x0A);  // DTR down
                m.idle_until(m.now() + 3 * MS);
                m.out(uint16_t(base + 4), 0x0B);
            }
        }
    }
};

struct Outcome {
    std::vector<LineMonitor::Entry> entries;
    std::vector<std::vector<uint8_t>> got, msr;
    Nanos now = 0;
};

// Pairs at 9600, 19200 and 38400 bps, the pairs' ends not next to each
// other, so that with several threads most cables join machines on two
// threads. The first pair's ends are alike, so a byte arrives at the very
// moment the receiver starts sending one of its own: which comes first is
// down to the order of events at equal times. The simulation is made before the machines, so that they go
// first.
Outcome run(int threads) {
    Simulation sim;
    sim.set_threads(threads);
    std::vector<std::unique_ptr<Chatty>> pcs;
    std::vector<std::unique_ptr<NullModemCable>> cables;
    const uint16_t divisors[] = {12, 6, 3, 12};
    const int pairs = 4;
    for (int i = 0; i < 2 * pairs; ++i)
        pcs.push_back(std::make_unique<Chatty>("pc" + std::to_string(i), i < pairs ? 1 : 2,
                                               divisors[i % pairs], i <= pairs ? 0 : 3 + i));
    for (int i = 0; i < pairs; ++i) {
        auto& c = *cables.emplace_back(std::make_unique<NullModemCable>());
        c.connect(pcs[size_t(i)]->ports, 1, pcs[size_t(i + pairs)]->ports, 2);
        c.add_to(sim);
    }
    // And a pair side by side, on one thread, one end of which speeds up
    // half way: every round after that is shorter.
    pcs.push_back(std::make_unique<Chatty>("near", 1, 12, 1));
    pcs.push_back(std::make_unique<Chatty>("nigh", 2, 12, 2));
    pcs.back()->later_divisor = 1;
    auto& c = *cables.emplace_back(std::make_unique<NullModemCable>());
    c.connect(pcs[size_t(2 * pairs)]->ports, 1, pcs[size_t(2 * pairs + 1)]->ports, 2);
    c.add_to(sim);
    LineMonitor mon;
    for (auto& p : pcs) {
        sim.add(p->m);
        mon.watch(p->m);
        p->m.start([q = p.get()] { q->program(); });
    }
    // In pieces, as a front end runs it, with a check between rounds.
    sim.run_for(150 * MS);
    sim.run_until_true([&] { return pcs[0]->got.size() >= 50; }, 1 * SEC);
    sim.run_for(250 * MS);
    Outcome o;
    o.entries = mon.entries();
    for (auto& p : pcs) {
        o.got.push_back(p->got);
        o.msr.push_back(p->msr);
    }
    o.now = sim.now();
    cables.clear();
    return o;
}

TEST(ThreadedSimulation, EveryLineByteAndTimeAsWhenTakingTurns) {
    const Outcome one = run(1);
    ASSERT_GT(one.entries.size(), 1000u);
    for (const auto& m : one.msr) EXPECT_FALSE(m.empty());  // the line changes crossed too
    for (int threads : {2, 3}) {
        SCOPED_TRACE(threads);
        const Outcome many = run(threads);
        EXPECT_EQ(many.now, one.now);
        ASSERT_EQ(many.entries.size(), one.entries.size());
        for (size_t i = 0; i < one.entries.size(); ++i)
            ASSERT_EQ(LineMonitor::format(many.entries[i]) + " @" + std::to_string(many.entries[i].at),
                      LineMonitor::format(one.entries[i]) + " @" + std::to_string(one.entries[i].at))
                << "entry " << i;
        EXPECT_EQ(many.got, one.got);
        EXPECT_EQ(many.msr, one.msr);
    }
}

// The count chosen by default: one thread for a pair (a round of two
// machines is too short to hand out), several for many machines.
TEST(ThreadedSimulation, DefaultThreadCountFollowsTheNumberOfMachines) {
    std::vector<std::unique_ptr<Machine>> ms;
    Simulation two, many;
    for (int i = 0; i < 2; ++i) two.add(*ms.emplace_back(std::make_unique<Machine>()));
    for (int i = 0; i < 64; ++i) many.add(*ms.emplace_back(std::make_unique<Machine>()));
    two.run_for(1 * MS);
    many.run_for(1 * MS);
    EXPECT_EQ(two.threads(), 1);
    EXPECT_GT(many.threads(), 1);
    for (auto& m : ms) EXPECT_EQ(m->now(), 1 * MS);
}

}  // namespace
