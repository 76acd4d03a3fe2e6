/*
 * Checks how machines run side by side: under a Simulation that moves their clocks forward
 * together, separately with nothing shared, and when one is destroyed while its program is
 * suspended.
 */
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/simulation.h"
#include "platform/keyboard.h"
#include "platform/video.h"

using namespace pc;

namespace {

// Two machines whose programs busy-loop on the clock advance together: a busy
// loop on one lets the other run.
TEST(Simulation, BusyMachinesAdvanceTogether) {
    Machine a(Machine::Config{"a"}), b(Machine::Config{"b"});
    Simulation sim;
    sim.add(a);
    sim.add(b);
    std::vector<std::pair<char, Nanos>> log;
    // This program logs at 30, 60, 90, 120 and 150 ms and the other at 50, 100 and 150 ms, which
    // makes the eight entries.
    a.start([&] { for (int i = 0; i < 5; ++i) { a.idle_until(a.now() + 30 * MS); log.push_back({'a', a.now()}); } });
    b.start([&] { for (int i = 0; i < 3; ++i) { b.idle_until(b.now() + 50 * MS); log.push_back({'b', b.now()}); } });
    sim.run_until(1 * SEC);
    EXPECT_EQ(log.size(), 8u);
    // The log is in the order the code really ran. One machine may be somewhat ahead of the other,
    // so times may step back, but by no more than 200 rounds.
    for (size_t i = 1; i < log.size(); ++i)
        EXPECT_LE(log[i - 1].second, log[i].second + Simulation::MIN_ROUND * 200) << i;
    EXPECT_EQ(a.now(), 1 * SEC);
    EXPECT_EQ(b.now(), 1 * SEC);
    EXPECT_TRUE(a.entry_done());
    EXPECT_TRUE(b.entry_done());
}

TEST(Simulation, MachinesAreIndependent) {
    Machine a(Machine::Config{"a"}), b(Machine::Config{"b", Adapter::mono});
    a.keyboard().type_text("x");
    a.run_for(1 * SEC);
    b.run_for(1 * SEC);
    EXPECT_NE(a.mem().rd16(0x41A), a.mem().rd16(0x41C));
    EXPECT_EQ(b.mem().rd16(0x41A), b.mem().rd16(0x41C));
    EXPECT_EQ(b.video().mode(), 7);
}

TEST(Fiber, DestroyingASuspendedMachineUnwindsItsCode) {
    bool unwound = false;
    {
        Machine m;
        // The program's loop has no exit, so this destructor can run only if destroying the
        // machine unwinds the suspended stack.
        struct Flag { bool& f; ~Flag() { f = true; } };
        m.start([&] { Flag fl{unwound}; for (;;) m.idle_next(); });
        m.run_for(1 * SEC);
    }
    EXPECT_TRUE(unwound);
}

}  // namespace
