#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/pic8259.h"

using namespace pc;

namespace {

TEST(Interrupts, UnboundVectorIsAMachineFault) {
    Machine m;
    m.start([&] {
        Regs r;
        m.int86(0x62, r);  // nothing installed there at power-on
        ADD_FAILURE() << "code ran on after the fault";
    });
    m.run_for(1 * SEC);
    ASSERT_EQ(m.faults().size(), 1u);
    EXPECT_EQ(m.faults()[0].vector, 0x62);
    EXPECT_NE(m.faults()[0].message.find("interrupt 62h leads to 0000:0000, where nothing is bound"),
              std::string::npos)
        << m.faults()[0].message;
    EXPECT_TRUE(m.halted());
}

TEST(Interrupts, SoftwareInterruptClearsIfAndReturnsFlags) {
    Machine m;
    bool if_inside = true;
    m.bind(FarPtr{0x100, 0x2000}, [&](Regs& r) {
        if_inside = m.interrupts_enabled();
        r.set_cf(true);
        r.ax = 0x1234;
    }, "test service");
    m.set_vector(0x60, FarPtr{0x100, 0x2000});
    m.start([&] {
        Regs r;
        m.int86(0x60, r);
        EXPECT_TRUE(r.cf());
        EXPECT_EQ(r.ax, 0x1234);
        EXPECT_TRUE(m.interrupts_enabled()) << "IRET puts the caller's IF back";
    });
    ASSERT_TRUE(m.run_until_done());
    EXPECT_FALSE(if_inside);
    EXPECT_TRUE(m.faults().empty());
}

// A handler that enables interrupts lets a higher-priority IRQ nest, but the
// same IRQ waits for its end of interrupt.
TEST(Interrupts, NestingFollowsPriorityAndEoi) {
    Machine m;
    std::vector<std::string> log;
    m.pic().set_imr(0xFF & ~0x1A);  // IRQ1, IRQ3, IRQ4 open; timer masked for a quiet test
    FarPtr irq4{0x10, 0x3000}, irq1{0x20, 0x3000};
    int irq4_runs = 0;
    m.bind(irq4, [&](Regs&) {
        log.push_back("irq4 begin");
        ++irq4_runs;
        if (irq4_runs == 1) {
            m.raise_irq(4);  // same line again: must wait for the EOI
            m.raise_irq(1);  // higher priority: nests once interrupts are on
            m.sti();
            m.charge(1 * US);
            log.push_back("irq4 before eoi");
            m.out(0x20, 0x20);
            m.charge(1 * US);
        } else {
            m.out(0x20, 0x20);
        }
        log.push_back("irq4 end");
    }, "irq4");
    m.bind(irq1, [&](Regs&) {
        log.push_back("irq1");
        m.out(0x20, 0x20);
    }, "irq1");
    m.set_vector(0x0C, irq4);
    m.set_vector(0x09, irq1);
    m.start([&] {
        m.raise_irq(4);
        m.charge(1 * US);
        m.charge(1 * US);
    });
    ASSERT_TRUE(m.run_until_done());
    std::vector<std::string> expect = {"irq4 begin", "irq1", "irq4 before eoi", "irq4 begin", "irq4 end", "irq4 end"};
    EXPECT_EQ(log, expect);
}

TEST(Interrupts, RequestsWhileIfClearWaitInIrr) {
    Machine m;
    m.pic().set_imr(0xEF);
    int runs = 0;
    m.bind(FarPtr{0, 0x3000}, [&](Regs&) { ++runs; m.out(0x20, 0x20); }, "irq4");
    m.set_vector(0x0C, FarPtr{0, 0x3000});
    m.start([&] {
        m.cli();
        m.raise_irq(4);
        m.raise_irq(4);
        m.charge(100 * US);
        EXPECT_EQ(runs, 0);
        m.sti();
        EXPECT_EQ(runs, 1) << "two requests while IF=0 are taken once";
    });
    ASSERT_TRUE(m.run_until_done());
}

// A request that comes while a handler runs with IF clear is taken as soon
// as the handler's IRET puts IF back, also when the program waits next: the
// wait does not hold it back until whatever is due after.
TEST(Interrupts, RequestFromInsideAHandlerIsTakenAtItsReturn) {
    for (bool wait_until : {false, true}) {
        SCOPED_TRACE(wait_until ? "idle_until" : "idle_next");
        Machine m;
        m.pic().set_imr(0xEF);
        Nanos returned = -1, taken = -1;
        m.bind(FarPtr{0, 0x3000}, [&](Regs&) {
            if (taken < 0) taken = m.now();
            m.out(0x20, 0x20);
        }, "irq4");
        m.set_vector(0x0C, FarPtr{0, 0x3000});
        m.bind(FarPtr{0x100, 0x3000}, [&](Regs&) {
            m.raise_irq(4);
            m.charge(10 * US);
        }, "idle call");
        m.set_vector(0x28, FarPtr{0x100, 0x3000});
        m.events().schedule(20 * MS, [] {});  // the next thing due
        m.start([&] {
            Regs r;
            m.int86(0x28, r);
            returned = m.now();
            if (wait_until)
                m.idle_until(m.now() + 10 * MS);
            else
                m.idle_next();
        });
        m.run_for(50 * MS);
        ASSERT_GE(returned, 0);
        EXPECT_GE(taken, returned);
        EXPECT_LT(taken, returned + 10 * US);
    }
}

TEST(Interrupts, DiskFaultInjection) {
    Machine m;
    m.bios().plan_disk({1, 0x80, 200 * MS});
    m.start([&] {
        Regs r;
        r.ah = 0x02;
        Nanos t0 = m.now();
        m.int86(0x13, r);
        EXPECT_TRUE(r.cf());
        EXPECT_EQ(r.ah, 0x80);
        EXPECT_GE(m.now() - t0, 200 * MS);
        Regs again;
        again.ah = 0x02;
        m.int86(0x13, again);
        EXPECT_FALSE(again.cf());
    });
    ASSERT_TRUE(m.run_until_done());
    EXPECT_EQ(m.bios().disk_calls(), 2);
}

}  // namespace

namespace {

// Entry goes through a cache per vector; whatever changes where a vector
// leads (the table itself, a binding replaced or removed, even by the
// handler that is running) must be seen on the very next interrupt.
TEST(Interrupts, EntryFollowsVectorAndBindingChanges) {
    Machine m;
    std::string log;
    const FarPtr a{0x100, 0x3000}, b{0x200, 0x3000};
    m.bind(a, [&](Regs&) { log += 'a'; }, "a");
    m.bind(b, [&](Regs&) { log += 'b'; }, "b");
    m.set_vector(0x61, a);
    m.start([&] {
        Regs r;
        m.int86(0x61, r);
        m.int86(0x61, r);
        m.set_vector(0x61, b);  // the table changed under the cache
        m.int86(0x61, r);
        m.bind(b, [&](Regs&) { log += 'B'; }, "b again");  // same address, new code
        m.int86(0x61, r);
        // A handler that frees itself (a resident program unloading) runs
        // to its end; the next call through the vector faults.
        m.bind(b, [&](Regs&) {
            m.unbind(b);
            log += '!';
        }, "one last time");
        m.int86(0x61, r);
        m.call_as_interrupt(a, r);  // a chained call, cached by address
        m.int86(0x61, r);
    });
    m.run_for(1 * SEC);
    EXPECT_EQ(log, "aabB!a");
    ASSERT_EQ(m.faults().size(), 1u);
    EXPECT_EQ(m.faults()[0].vector, 0x61);
}

}  // namespace
