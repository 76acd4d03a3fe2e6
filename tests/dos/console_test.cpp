// The console: output, input with its idle calls, and Ctrl-Break.
#include "tests/dos/dos_fixture.h"

#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace dostest {
namespace {

using pc::Dos;
using pc::MS;
using pc::SEC;

// Types `text` on the keyboard at virtual time `at`.
void type_at(pc::Machine& m, pc::Nanos at, std::string text) {
    // The lambda keeps its own copy of the text, because the event fires after this function has
    // returned. The machine is held by reference and must outlive the event. `at` is absolute
    // virtual time, not a delay from now.
    m.events().schedule(at, [&m, text] { m.keyboard().type_text(text); });
}
void press_at(pc::Machine& m, pc::Nanos at, std::string chord) {
    m.events().schedule(at, [&m, chord] { m.keyboard().press(chord); });
}

// The waiting happens inside function 01h, which calls INT 28h over and over until a key comes.
// The hook keeps two counts rather than one flag, so a single idle call made with InDOS clear
// fails the test.
TEST_F(DosTest, ConsoleReadCallsTheIdleInterruptWithInDosSet) {
    int idle_calls = 0, idle_with_indos = 0;
    uint8_t indos_before = 0xFF, indos_after = 0xFF, key = 0;
    pc::Nanos returned_at = 0;
    program("WAIT", [&](TestProgram& p, int, char**) {
        FarPtr indos = [&] {
            Regs r = p.dos(0x34);
            return FarPtr{r.bx, r.es};
        }();
        FarPtr old28 = p.getvect(0x28);
        p.setvect(0x28, p.bind_isr(0x10, [&, indos, old28](Regs& r) {
            ++idle_calls;
            if (p.peekb(indos.seg, indos.off) != 0) ++idle_with_indos;
            p.chain_intr(old28, r);
        }, "idle counter"));
        // No DOS call is active here, so 0 is expected; the starting value 0xFF makes a sample
        // that was never taken fail too.
        indos_before = p.peekb(indos.seg, indos.off);
        key = p.dos(0x01).al;
        returned_at = m.now();
        indos_after = p.peekb(indos.seg, indos.off);
        // The handler belongs to this program, so the vector must stop pointing to it before the
        // program ends.
        p.setvect(0x28, old28);
        return 0;
    });
    type_at(m, 2 * SEC, "x");
    exec("WAIT");
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(indos_before, 0);
    EXPECT_EQ(indos_after, 0);
    // The timer ticks about 18.2 times a second, some 36 times in two seconds, so 30 leaves a
    // margin.
    EXPECT_GE(idle_calls, 30);  // at least every timer tick of the two seconds
    EXPECT_EQ(idle_with_indos, idle_calls);
    EXPECT_GE(returned_at, 2 * SEC);
    EXPECT_LT(returned_at, 2 * SEC + 100 * MS);
    EXPECT_EQ(m.video().char_at(0, 0), 'x');  // echoed
}

TEST_F(DosTest, ConsoleInputSkipsKeysOnlyTheEnhancedBiosReadsGive) {
    // DOS reads the keyboard as the old BIOS functions do: F12 and Alt+. are
    // never seen, grey keys come as the pad's, and a status check that finds
    // only such keys says "nothing" and leaves the buffer empty.
    uint8_t ready = 0xFF;
    std::vector<uint8_t> got;
    program("KEYS", [&](TestProgram& p, int, char**) {
        p.delay(1000);
        ready = p.dos(0x0B).al;
        p.delay(1000);
        // Five keys were pressed since the check, but they give only four bytes: F11 and the pad's
        // 5 give nothing, Up gives 0 and then 0x48, Enter gives a carriage return, and q gives
        // itself.
        for (int i = 0; i < 4; ++i) got.push_back(p.dos(0x08).al);
        Regs r;
        r.ah = 0x06;
        r.dl = 0xFF;
        p.int86(0x21, r);
        // A set zero flag means that no key was ready. 0xEE stands for that in the list, as none
        // of the keys pressed gives it.
        got.push_back(r.zf() ? 0xEE : r.al);
        return 0;
    });
    press_at(m, 100 * MS, "f12");
    press_at(m, 200 * MS, "alt+.");
    press_at(m, 1500 * MS, "f11");
    press_at(m, 1600 * MS, "up");
    press_at(m, 1700 * MS, "kpenter");
    press_at(m, 1800 * MS, "kp5");
    press_at(m, 1900 * MS, "q");
    exec("KEYS");
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(got, (std::vector<uint8_t>{0, 0x48, '\r', 'q', 0xEE}));
    EXPECT_FALSE(m.bios().key_available());
}

TEST_F(DosTest, InDosIsSetWhileAProgramIsInsideACall) {
    // A timer hook samples InDOS while the program waits in a console read
    // and while it runs its own code.
    uint8_t in_call = 0, outside = 0;
    program("PROBE", [&](TestProgram& p, int, char**) {
        FarPtr indos = Dos::indos_address();
        bool calling = false;
        FarPtr old1c = p.getvect(0x1C);
        p.setvect(0x1C, p.bind_isr(0x10, [&, indos, old1c](Regs& r) {
            uint8_t v = p.peekb(indos.seg, indos.off);
            (calling ? in_call : outside) = std::max(calling ? in_call : outside, v);
            p.chain_intr(old1c, r);
        }, "sampler"));
        p.delay(500);
        // Raised before the call and lowered after it, so a tick in the narrow gaps can only add a
        // 0 to `in_call`, which the maximum ignores, and `outside` gets no sample from inside the
        // read.
        calling = true;
        p.dos(0x08);
        calling = false;
        p.delay(500);
        p.setvect(0x1C, old1c);
        return 0;
    });
    type_at(m, 1 * SEC, "k");
    exec("PROBE");
    EXPECT_EQ(in_call, 1);
    EXPECT_EQ(outside, 0);
}

TEST_F(DosTest, QuietFunctionsLeaveInDosAlone) {
    // Timer ticks land inside the calls of a tight loop; the highest InDOS
    // they see tells whether the function raised it.
    struct Case {
        uint16_t ax;
        uint8_t indos;
    } cases[] = {{0x3300, 0}, {0x3400, 0}, {0x5000, 0}, {0x5100, 0}, {0x6200, 0},
                 {0x2A00, 1}, {0x3000, 1}, {0x1900, 1}, {0x2F00, 1}};
    for (auto c : cases) {
        uint8_t seen = 0;
        // The body refers to this pass's `seen` and `c`, so it must be run within the pass; the
        // next pass registers LOOP anew.
        program("LOOP", [&](TestProgram& p, int, char**) {
            FarPtr indos = Dos::indos_address();
            uint16_t psp = p.psp_segment();
            FarPtr old1c = p.getvect(0x1C);
            p.setvect(0x1C, p.bind_isr(0x10, [&, indos, old1c](Regs& r) {
                seen = std::max(seen, p.peekb(indos.seg, indos.off));
                p.chain_intr(old1c, r);
            }, "sampler"));
            pc::Nanos end = m.now() + 300 * MS;
            while (m.now() < end) {
                Regs r;
                r.ax = c.ax;
                r.bx = psp;  // for 50h: set it to what it is
                p.int86(0x21, r);
            }
            p.setvect(0x1C, old1c);
            return 0;
        });
        exec("LOOP");
        EXPECT_EQ(seen, c.indos) << std::hex << c.ax;
    }
}

TEST_F(DosTest, CtrlBreakReachesAnInstalledHandlerAndReadingGoesOn) {
    int breaks = 0;
    uint8_t key = 0;
    program("BRK", [&](TestProgram& p, int, char**) {
        // The handler simply returns, which tells DOS to carry on with the interrupted call: the
        // read goes back to waiting and gets the y half a second later.
        p.setvect(0x23, p.bind_isr(0x10, [&](Regs&) { ++breaks; }, "break handler"));
        key = p.dos(0x01).al;
        return 5;
    });
    press_at(m, 500 * MS, "ctrl+break");
    type_at(m, 1 * SEC, "y");
    EXPECT_EQ(exec("BRK"), 5);
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(key, 'y');
    EXPECT_TRUE(m.video().contains("^C"));
}

TEST_F(DosTest, CtrlCWithoutAHandlerEndsTheProgram) {
    bool after = false;
    program("BRK", [&](TestProgram& p, int, char**) {
        p.dos(0x08);
        after = true;
        return 5;
    });
    press_at(m, 200 * MS, "ctrl+c");
    EXPECT_EQ(exec("BRK"), 0);
    EXPECT_EQ(dos.last_exit_type(), Dos::EXIT_BREAK);
    EXPECT_FALSE(after);
}

TEST_F(DosTest, CtrlBreakOutsideAnyProgramOnlyInterruptsTheRead) {
    uint8_t key = 0;
    press_at(m, 200 * MS, "ctrl+break");
    type_at(m, 400 * MS, "z");
    // Runs straight on the machine with no program executed, so no program's break handler is
    // installed; the read must survive the break and still deliver the z.
    run([&] {
        Regs r;
        r.ah = 0x08;
        m.int86(0x21, r);
        key = r.al;
    });
    EXPECT_EQ(key, 'z');
}

TEST_F(DosTest, BreakCheckingReachesOtherFunctionsOnlyWhenOn) {
    // A program busy with non-console calls: Ctrl-Break is noticed only
    // with checking on.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        int breaks = 0;
        program("BUSY", [&](TestProgram& p, int, char**) {
            p.setvect(0x23, p.bind_isr(0x10, [&](Regs&) { ++breaks; }, "break handler"));
            Regs s;
            s.ax = 0x3301;
            // The subfunction in AL is 1, which sets the checking; DL carries 0 or 1 from the
            // bool.
            s.dl = on;
            p.dos(0x33, s);
            for (int i = 0; i < 100; ++i) {
                p.dos(0x2C);
                p.delay(10);
            }
            return 0;
        });
        // Event times are absolute and the second pass starts with the clock already advanced, so
        // the press is placed relative to now.
        press_at(m, m.now() + 300 * MS, "ctrl+break");
        exec("BUSY");
        EXPECT_EQ(breaks, on ? 1 : 0);
        if (!on) {
            // Still pending: the next console call sees it.
            program("LATER", [&](TestProgram& p, int, char**) {
                // BUSY's handler went away when BUSY ended, so the vector is hooked again,
                // counting into the same variable. Taking the break here also keeps it from being
                // counted in the next pass.
                p.setvect(0x23, p.bind_isr(0x10, [&](Regs&) { ++breaks; }, "break handler"));
                p.dos(0x0B);
                return 0;
            });
            exec("LATER");
            EXPECT_EQ(breaks, 1);
        }
    }
}

TEST_F(DosTest, ConsoleOutputFunctions) {
    program("OUT", [](TestProgram& p, int, char**) {
        p.put(0x10, "Hello$ignored");
        Regs r;
        r.ds = p.data_segment();
        r.dx = 0x10;
        // Function 09h stops at the dollar sign, so the rest of the string must not appear.
        p.dos(0x09, r);
        r.dl = '!';
        p.dos(0x02, r);
        r.dl = '\t';
        // After the six characters of Hello! the cursor is in column 6, and the tab moves it to
        // column 8, which is why two blanks come before the bar.
        p.dos(0x02, r);
        r.dl = '|';
        p.dos(0x06, r);
        p.put(0x20, "\r\nby handle");
        r.bx = 1;
        r.cx = 11;
        r.dx = 0x20;
        Regs w = p.dos(0x40, r);
        EXPECT_FALSE(w.cf());
        EXPECT_EQ(w.ax, 11);
        return 0;
    });
    exec("OUT");
    EXPECT_EQ(m.video().row_text(0).substr(0, 9), "Hello!  |");
    EXPECT_EQ(m.video().row_text(1).substr(0, 9), "by handle");
}

TEST_F(DosTest, BufferedInputEditsTheLine) {
    std::string got;
    uint8_t count = 0;
    program("LINE", [&](TestProgram& p, int, char**) {
        p.pokeb(p.data_segment(), 0x100, 6);  // room for 5 characters and the CR
        Regs r;
        r.ds = p.data_segment();
        r.dx = 0x100;
        p.dos(0x0A, r);
        count = p.peekb(p.data_segment(), 0x101);
        // The count leaves out the CR, so one byte more is fetched: five letters and the CR make
        // six.
        got = p.get(p.data_segment(), 0x102, count + 1u);
        return 0;
    });
    type_at(m, 100 * MS, "abc\bdefgh\r");  // "abd", then "ef" fill it, "gh" ring the bell
    exec("LINE");
    EXPECT_EQ(count, 5);
    EXPECT_EQ(got, "abdef\r");
    EXPECT_EQ(m.video().row_text(0).substr(0, 6), "abdef ");
}

TEST_F(DosTest, ReadingConOnHandleZeroGivesLinesWithCrLf) {
    std::string first, rest;
    program("READ", [&](TestProgram& p, int, char**) {
        Regs r;
        r.bx = 0;
        r.cx = 3;
        r.ds = p.data_segment();
        r.dx = 0x100;
        Regs a = p.dos(0x3F, r);
        first = p.get(p.data_segment(), 0x100, a.ax);
        // The line became seven bytes, hello plus CR and LF. The first read took three, so this
        // one gets the remaining four and returns without waiting for 100.
        r.cx = 100;
        Regs b = p.dos(0x3F, r);
        rest = p.get(p.data_segment(), 0x100, b.ax);
        return 0;
    });
    type_at(m, 100 * MS, "hello\r");
    exec("READ");
    EXPECT_EQ(first, "hel");
    EXPECT_EQ(rest, "lo\r\n");
}

TEST_F(DosTest, DirectConsoleInputDoesNotWaitAndGivesExtendedKeysInTwoParts) {
    std::vector<int> got;
    program("POLL", [&](TestProgram& p, int, char**) {
        Regs r;
        r.dl = 0xFF;
        pc::Nanos start = m.now();
        // The time limit ends the polling if a key gets lost, so the comparison fails instead of
        // the test hanging.
        while (got.size() < 3 && m.now() - start < 5 * SEC) {
            Regs k = p.dos(0x06, r);
            if (!k.zf()) got.push_back(k.al);
        }
        return 0;
    });
    type_at(m, 1 * SEC, "a");
    press_at(m, 2 * SEC, "f1");
    exec("POLL");
    EXPECT_EQ(got, (std::vector<int>{'a', 0, 0x3B}));
}

}  // namespace
}  // namespace dostest
