// run_on_stack on the simulated PC: the machine's SS:SP bookkeeping shows
// the other stack while the task runs and the caller's again afterwards,
// interrupts keep coming meanwhile, and both switches leave them enabled.
#include "tests/dos/dos_fixture.h"

namespace dostest {
namespace {

TEST_F(DosTest, RunOnStackSwitchesForTheTaskAndComesBack) {
    struct Seen {
        uint16_t ss = 0, sp = 0;
        bool if_on = false;
    };
    Seen before, inside, after, from_handler, after_handler;
    int ticks = 0;
    program("STACKS", [&](TestProgram& p, int, char**) {
        FarPtr old1c = p.getvect(0x1C);
        p.setvect(0x1C, p.bind_isr(0x10, [&](Regs& r) {
            ++ticks;
            p.chain_intr(old1c, r);
        }, "ticks"));
        // A task is small: it takes one pointer to what it works on.
        struct Work {
            pc::Machine& m;
            TestProgram& p;
            Seen& seen;
            Seen now() const { return {m.ss, m.sp, m.interrupts_enabled()}; }
        };
        Work main_work{m, p, inside}, handler_work{m, p, from_handler};
        before = main_work.now();
        p.run_on_stack(p.data_segment(), 0x7F00, [w = &main_work] {
            w->seen = w->now();
            w->p.delay(300);
        });
        after = main_work.now();
        // From a handler, entered with interrupts off, as a pop-up starts.
        p.setvect(0x60, p.bind_isr(0x20, [&](Regs&) {
            p.run_on_stack(p.data_segment(), 0x6F00, [w = &handler_work] { w->seen = w->now(); });
            after_handler = handler_work.now();
        }, "caller"));
        Regs r;
        p.int86(0x60, r);
        p.setvect(0x1C, old1c);
        return 0;
    });
    EXPECT_EQ(exec("STACKS"), 0);
    EXPECT_TRUE(m.faults().empty());
    EXPECT_EQ(inside.sp, 0x7F00);
    EXPECT_NE(inside.sp, before.sp);
    EXPECT_TRUE(inside.if_on);
    EXPECT_GE(ticks, 5) << "the tick goes on while the task runs on its stack";
    EXPECT_EQ(after.ss, before.ss);
    EXPECT_EQ(after.sp, before.sp);
    EXPECT_TRUE(after.if_on);
    EXPECT_EQ(from_handler.sp, 0x6F00);
    EXPECT_TRUE(from_handler.if_on);
    EXPECT_TRUE(after_handler.if_on);
    EXPECT_NE(after_handler.sp, 0x6F00);
}

}  // namespace
}  // namespace dostest
