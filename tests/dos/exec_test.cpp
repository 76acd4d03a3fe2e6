// Exec: the PSP, the environment and the image a program finds, its
// arguments, and what its parent learns when it ends.
#include "tests/dos/dos_fixture.h"

#include "platform/dos/layout.h"

namespace dostest {
namespace {

using pc::Dos;

TEST_F(DosTest, ArgumentsAreSplitAsTheCRuntimeDoes) {
    struct Case {
        std::string tail;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"5 1 2400 N 8 1 1", {"5", "1", "2400", "N", "8", "1", "1"}},
        {"  lead\tand  trail  ", {"lead", "and", "trail"}},
        {"/B", {"/B"}},
        {"\"two words\" x", {"two words", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"c:\\dir\\ \\\\\"q\"", {"c:\\dir\\", "\\q"}},
        {"\"\"", {""}},
    };
    std::vector<std::string> seen;
    program("ARGS", [&](TestProgram&, int argc, char** argv) {
        seen.assign(argv, argv + argc);
        EXPECT_EQ(argv[argc], nullptr);
        return 0;
    });
    for (auto& c : cases) {
        ASSERT_EQ(exec("args", c.tail), 0) << c.tail;
        // Without this check an empty `seen` would make seen[0] and begin() + 1 below reach past
        // its end.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0], "C:\\ARGS.COM");
        EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()), c.args) << "tail: " << c.tail;
    }
}

TEST_F(DosTest, FileNamesParseIntoFcbsAndTheFirstTwoArgumentsFillThePsps) {
    // Through int 21h 29h: the text, the AL flags, the FCB before; the FCB
    // after (drive byte as a digit), AL and how far SI moved.
    struct Case {
        const char* text;
        // Bit 0 skips leading separators; bits 1 to 3 keep the old drive, name and extension where
        // the text gives none. With 0x0E, all three of these, .ext changes only the extension of
        // 3OLDNAME OLD.
        uint8_t al;
        const char* fcb_before;
        const char* fcb_after;
        // 1 when the name holds wildcards, with each * already spread into question marks up to
        // the end of its field, else 0.
        uint8_t result;
        // Characters passed over, including those that did not fit: two blanks, b:, Name, the dot
        // and Extension make 18, though only EXT is kept.
        uint16_t used;
    } cases[] = {
        {"file.txt rest", 0x01, "0           ", "0FILE    TXT", 0, 8},
        {"  b:Name.Extension", 0x01, "0           ", "2NAME    EXT", 0, 18},
        {";,=+ x", 0x01, "0           ", "0X          ", 0, 6},
        {";x", 0x00, "0           ", "0           ", 0, 0},
        {"*.t?t", 0x01, "0           ", "0????????T?T", 1, 5},
        {"ab*cd.e", 0x01, "0           ", "0AB??????E  ", 1, 7},
        {"verylongname.text", 0x01, "0           ", "0VERYLONGTEX", 0, 17},
        {"\"quoted\"", 0x01, "0           ", "0           ", 0, 0},
        {"/switch", 0x01, "0           ", "0           ", 0, 0},
        {".ext", 0x0E, "3OLDNAME OLD", "3OLDNAME EXT", 0, 4},
        {"new", 0x0E, "3OLDNAME OLD", "3NEW     OLD", 0, 3},
        {"c:", 0x0E, "0OLDNAME OLD", "3OLDNAME OLD", 0, 2},
    };
    program("PARSE", [&](TestProgram& p, int, char**) {
        uint16_t ds = p.data_segment();
        for (auto& c : cases) {
            // Clearing all 32 bytes ends the text with a zero and wipes what a longer case before
            // it left behind.
            for (uint16_t i = 0; i < 32; ++i) p.pokeb(ds, uint16_t(0x100 + i), 0);
            for (uint16_t i = 0; c.text[i]; ++i) p.pokeb(ds, uint16_t(0x100 + i), uint8_t(c.text[i]));
            p.pokeb(ds, 0x200, uint8_t(c.fcb_before[0] - '0'));
            for (uint16_t i = 1; i < 12; ++i) p.pokeb(ds, uint16_t(0x200 + i), uint8_t(c.fcb_before[i]));
            Regs r;
            r.ax = uint16_t(0x2900 | c.al);
            r.ds = ds;
            r.si = 0x100;
            r.es = ds;
            r.di = 0x200;
            p.int86(0x21, r);
            std::string after(1, char('0' + p.peekb(ds, 0x200)));
            for (uint16_t i = 1; i < 12; ++i) after += char(p.peekb(ds, uint16_t(0x200 + i)));
            EXPECT_EQ(after, c.fcb_after) << c.text;
            EXPECT_EQ(r.al, c.result) << c.text;
            EXPECT_EQ(r.si - 0x100, c.used) << c.text;
        }
        return 0;
    });
    EXPECT_EQ(exec("PARSE"), 0);

    std::string fcb1, fcb2;
    program("FCBS", [&](TestProgram& p, int, char**) {
        // The two FCBs lie at 5Ch and 6Ch of the PSP; drive, name and extension take the first 12
        // bytes of each.
        for (uint16_t i = 0; i < 12; ++i) fcb1 += char(p.peekb(p.psp_segment(), uint16_t(0x5C + i)));
        for (uint16_t i = 0; i < 12; ++i) fcb2 += char(p.peekb(p.psp_segment(), uint16_t(0x6C + i)));
        return 0;
    });
    EXPECT_EQ(exec("FCBS", "one.txt a:two three"), 0);
    // The length is given because the string starts with a zero byte, drive 0 for none named; the
    // other has 1 for A:. The third argument leaves no trace.
    EXPECT_EQ(fcb1, std::string("\0ONE     TXT", 12));
    EXPECT_EQ(fcb2, std::string("\1TWO        ", 12));
}

TEST_F(DosTest, ProgramFindsItsPspEnvironmentAndImage) {
    uint16_t psp = 0, cs = 0, ds = 0;
    std::string tail, env_name, data0;
    Regs r51, r62, r2f;
    program("LOOK", [&](TestProgram& p, int, char**) {
        psp = p.psp_segment();
        cs = p.code_segment();
        ds = p.data_segment();
        r51 = p.dos(0x51);
        // Functions 51h and 62h both give the current PSP in BX, and 2Fh the DTA in ES:BX, which
        // starts out at offset 80h of the PSP.
        r62 = p.dos(0x62);
        r2f = p.dos(0x2F);
        EXPECT_EQ(p.peekb(psp, 0), 0xCD);  // INT 20h opens every PSP
        EXPECT_EQ(p.peekb(psp, 1), 0x20);
        EXPECT_EQ(p.peek(psp, 0x16), Dos::root_psp());
        uint8_t len = p.peekb(psp, 0x80);
        tail = p.get(psp, 0x81, len + 1u);
        // The environment: the parent's strings, then 1 and the program's name.
        uint16_t env = p.peek(psp, 0x2C);
        // The loop stops at the zero ending the last string, with the zero that ends the list
        // behind it. So the word with 1 is at off + 2 and the name at off + 4.
        uint16_t off = 0;
        while (p.peekb(env, off) || p.peekb(env, uint16_t(off + 1))) ++off;
        EXPECT_EQ(p.get(env, 0, 8), "COMSPEC=");
        EXPECT_EQ(p.peek(env, uint16_t(off + 2)), 1);
        for (uint16_t i = uint16_t(off + 4); p.peekb(env, i); ++i) env_name += char(p.peekb(env, i));
        // The job file table: CON three times, AUX, PRN, the rest closed.
        for (int h = 0; h < 20; ++h)
            EXPECT_EQ(p.peekb(psp, uint16_t(0x18 + h)), h < 3 ? 1 : h == 3 ? 0 : h == 4 ? 2 : 0xFF) << h;
        data0 = p.get(ds, 0, 4);
        EXPECT_EQ(p.peekb(ds, 4), 0);  // the rest of the data starts zeroed
        return 0;
    }, layout(0x123, 0x200, {'S', 'I', 'G', '!'}));
    // Folder, case and extension of the request do not matter here: LOOK is found by its bare name
    // and reported as C:\LOOK.COM.
    ASSERT_EQ(exec("C:\\SUB\\look.exe", "one two"), 0);
    EXPECT_EQ(r51.bx, psp);
    EXPECT_EQ(r62.bx, psp);
    EXPECT_EQ(r2f.es, psp);
    EXPECT_EQ(r2f.bx, 0x80);
    EXPECT_EQ(cs, psp + 0x10);
    EXPECT_EQ(ds - cs, 0x123);  // a constant of the program
    EXPECT_EQ(data0, "SIG!");
    EXPECT_EQ(tail, " one two\r");
    EXPECT_EQ(env_name, "C:\\LOOK.COM");
    // The program's block is its image, and the PSP knows where it ends.
    auto chain = dos.mcb_chain();
    EXPECT_EQ(dos.current_psp(), Dos::root_psp());  // back at the parent
    EXPECT_EQ(dos.mcb_check(), "");
}

// The root's PSP and an exec'd program's are built alike: the same entry
// code, far call into DOS, job file table pointer (each its own) and size.
TEST_F(DosTest, TheRootAndAChildHaveTheSameFixedPspFields) {
    uint16_t child = 0;
    program("KID", [&](TestProgram& p, int, char**) {
        child = p.psp_segment();
        return 0;
    }, layout(0x10, 0x10));
    ASSERT_EQ(exec("KID", ""), 0);
    // The child has ended, but nothing has been loaded over its memory since, so its PSP can still
    // be read.
    const pc::Memory& mem = m.mem();
    for (uint16_t psp : {Dos::root_psp(), child}) {
        SCOPED_TRACE(psp);
        EXPECT_EQ(mem.rd16(psp, 0x00), 0x20CD);  // INT 20h
        EXPECT_EQ(mem.rd8(psp, 0x05), 0x9A);     // CALL FAR into DOS
        EXPECT_EQ(mem.rd16(psp, 0x06), pc::dos::ENTRY_CALL5);
        EXPECT_EQ(mem.rd16(psp, 0x08), pc::dos::DOS_SEG);
        EXPECT_EQ(mem.rd16(psp, 0x32), 20);  // handles
        // Offset and segment of a far pointer to the table at 18h; the segment must be the PSP's
        // own, not one copied from the parent.
        EXPECT_EQ(mem.rd16(psp, 0x34), 0x18);
        EXPECT_EQ(mem.rd16(psp, 0x36), psp);
        EXPECT_EQ(mem.rd32(pc::Memory::linear(psp, 0x38)), 0xFFFFFFFFu);
        EXPECT_EQ(mem.rd16(psp, 0x50), 0x21CD);  // INT 21h, RETF
        EXPECT_EQ(mem.rd8(psp, 0x52), 0xCB);
    }
}

TEST_F(DosTest, TopOfMemoryAndBlockSizeInThePsp) {
    uint16_t top = 0, block = 0, psp = 0;
    program("TOP", [&](TestProgram& p, int, char**) {
        psp = p.psp_segment();
        top = p.peek(psp, 2);
        // A block's header is the paragraph just below it, with the size in paragraphs at offset
        // 3.
        block = p.peek(uint16_t(psp - 1), 3);
        return 0;
    }, layout(0x50, 0x60));
    exec("TOP");
    // PSP, code and data: 10h + 50h + 60h makes C0h paragraphs, so the program gets its image and
    // no more.
    EXPECT_EQ(block, 0x10 + 0x50 + 0x60);
    EXPECT_EQ(top, psp + block);
}

TEST_F(DosTest, ExitCodesReachTheParent) {
    program("RET7", [](TestProgram&, int, char**) { return 7; });
    program("QUIT", [](TestProgram& p, int, char**) {
        Regs r;
        r.ax = 0x4C12;
        p.int86(0x21, r);
        ADD_FAILURE() << "4Ch returned";
        return 99;
    });
    program("INT20", [](TestProgram& p, int, char**) {
        Regs r;
        p.int86(0x20, r);
        ADD_FAILURE() << "int 20h returned";
        return 99;
    });
    program("STAY", [](TestProgram& p, int, char**) {
        Regs r;
        r.ax = 0x3105;
        r.dx = 0x80;
        p.int86(0x21, r);
        return 99;
    });
    // A parent that runs each through 4Bh and reads 4Dh, twice.
    std::vector<uint16_t> codes;
    std::vector<bool> cf;
    program("PARENT", [&](TestProgram& p, int, char**) {
        for (std::string name : {"RET7", "QUIT.EXE", "int20", "STAY", "NOSUCH"}) {
            p.put(0x100, name);
            // The parameter block at 200h: the environment segment, then offset and segment of the
            // command tail at 300h. That tail is empty, a length of 0 and a CR.
            p.poke(p.data_segment(), 0x200, 0);  // environment: the parent's
            p.poke(p.data_segment(), 0x202, 0x300);
            p.poke(p.data_segment(), 0x204, p.data_segment());
            p.pokeb(p.data_segment(), 0x300, 0);
            p.pokeb(p.data_segment(), 0x301, '\r');
            Regs r;
            r.ax = 0x4B00;
            r.ds = p.data_segment();
            r.dx = 0x100;
            r.es = p.data_segment();
            r.bx = 0x200;
            p.int86(0x21, r);
            cf.push_back(r.cf());
            if (r.cf()) {
                // With carry set AX is the error, 2 for a file not found. No child ran, so there
                // is no return code to ask for.
                codes.push_back(r.ax);
                continue;
            }
            // AH tells how the child ended and AL is its code: STAY gives 0305h, 3 for resident
            // and 5 from its own call.
            codes.push_back(p.dos(0x4D).ax);
            EXPECT_EQ(p.dos(0x4D).ax, 0) << "the return code is read once";
        }
        return 0;
    });
    EXPECT_EQ(exec("PARENT"), 0);
    EXPECT_EQ(codes, (std::vector<uint16_t>{0x0007, 0x0012, 0x0000, 0x0305, 2}));
    EXPECT_EQ(cf, (std::vector<bool>{false, false, false, false, true}));

    EXPECT_EQ(exec("QUIT"), 0x12);
    EXPECT_EQ(dos.last_exit_type(), Dos::EXIT_NORMAL);
    EXPECT_EQ(exec("nosuch"), -1);
    // RET7 exists, yet a .BAT name is refused, while QUIT.EXE above was accepted.
    EXPECT_EQ(exec("RET7.BAT"), -1);
    EXPECT_EQ(dos.mcb_check(), "");
}

TEST_F(DosTest, ChildRunsOutsideTheParentsExecCall) {
    // While a child started through 4Bh runs, DOS is not "in" the parent's
    // call (a resident program may pop up over it); afterwards the parent
    // has its PSP and DTA back.
    uint8_t child_indos = 0xFF;
    uint16_t child_parent = 0, parent_psp = 0, psp_after = 0;
    FarPtr dta_after;
    program("CHILD", [&](TestProgram& p, int, char**) {
        FarPtr in = Dos::indos_address();
        // Would be 1 if the parent's function 4Bh still counted as running.
        child_indos = p.peekb(in.seg, in.off);
        child_parent = p.peek(p.psp_segment(), 0x16);
        Regs d;
        d.ds = p.data_segment();
        // Differs from the parent's 400h, so a DTA left over from the child would show in
        // `dta_after`.
        d.dx = 0x40;
        p.dos(0x1A, d);  // the child moves its own DTA
        return 0;
    });
    program("PARENT", [&](TestProgram& p, int, char**) {
        parent_psp = p.psp_segment();
        Regs d;
        d.ds = p.data_segment();
        d.dx = 0x400;
        p.dos(0x1A, d);
        p.put(0x100, "CHILD");
        p.poke(p.data_segment(), 0x200, 0);
        p.poke(p.data_segment(), 0x202, 0x300);
        p.poke(p.data_segment(), 0x204, p.data_segment());
        p.pokeb(p.data_segment(), 0x300, 0);
        Regs r;
        r.ax = 0x4B00;
        r.ds = r.es = p.data_segment();
        r.dx = 0x100;
        r.bx = 0x200;
        p.int86(0x21, r);
        psp_after = p.dos(0x62).bx;
        Regs g = p.dos(0x2F);
        dta_after = FarPtr{g.bx, g.es};
        return 0;
    });
    exec("PARENT");
    EXPECT_EQ(child_indos, 0);
    EXPECT_EQ(child_parent, parent_psp);
    EXPECT_EQ(psp_after, parent_psp);
    // The parent's data segment: its PSP, 10h paragraphs on to the code and 40h more of code, the
    // default of layout().
    EXPECT_EQ(dta_after, (FarPtr{0x400, uint16_t(parent_psp + 0x10 + 0x40)}));
    EXPECT_EQ(dos.indos(), 0);
}

TEST_F(DosTest, EndingUnwindsTheProgramsStack) {
    // Ending from deep inside the program (here from an interrupt handler
    // of its own) runs the destructors of everything on its C++ stack.
    int destroyed = 0;
    struct Guard {
        int& n;
        ~Guard() { ++n; }
    };
    program("DEEP", [&](TestProgram& p, int, char**) {
        Guard g{destroyed};
        FarPtr h = p.bind_isr(0x10, [&](Regs&) {
            Guard inner{destroyed};
            Regs r;
            r.ax = 0x4C03;
            // The call does not return: control leaves through this handler and the body,
            // destroying `inner` and then `g`, which makes two.
            p.int86(0x21, r);
        }, "deep end");
        p.setvect(0x61, h);
        Regs r;
        p.int86(0x61, r);
        return 0;
    });
    EXPECT_EQ(exec("DEEP"), 3);
    EXPECT_EQ(destroyed, 2);
    // The handler for 61h never returned in the usual way, so the depth must be brought back by
    // the ending itself.
    EXPECT_EQ(m.interrupt_depth(), 0);
    EXPECT_EQ(dos.indos(), 0);
}

TEST_F(DosTest, EndingRestoresTheVectorsSavedInThePsp) {
    // Read before the program runs; it changes both vectors and leaves them so, and its end has to
    // put these values back.
    FarPtr before23 = m.vector(0x23), before24 = m.vector(0x24);
    program("HOOKS", [](TestProgram& p, int, char**) {
        p.setvect(0x23, p.bind_isr(0x20, [](Regs&) {}, "brk"));
        p.setvect(0x24, p.bind_isr(0x30, [](Regs& r) { r.al = 3; }, "crit"));
        return 0;
    });
    exec("HOOKS");
    EXPECT_EQ(m.vector(0x23), before23);
    EXPECT_EQ(m.vector(0x24), before24);
}

TEST_F(DosTest, SmallServices) {
    Regs ver, drv, date, time, brk_get, brk_on, bad;
    run([&] {
        auto call = [&](uint16_t ax, uint16_t dx = 0) {
            Regs r;
            r.ax = ax;
            r.dx = dx;
            m.int86(0x21, r);
            return r;
        };
        ver = call(0x3000);
        drv = call(0x1900);
        date = call(0x2A00);
        // Moves the virtual clock on, past the default limit of 600 s, so this run is given 7200
        // s.
        m.idle_until(m.now() + 3725 * pc::SEC);  // 1 h 2 min 5 s
        time = call(0x2C00);
        brk_get = call(0x3300);
        call(0x3301, 1);
        brk_on = call(0x3300);
        bad = call(0xEE00);
    }, 7200 * pc::SEC);
    EXPECT_EQ(ver.al, 3);
    // Version 3.30: the major number in AL and the minor, as plain 30, in AH.
    EXPECT_EQ(ver.ah, 30);
    // Counts from A: as 0, so 2 is C:, unlike the FCB, where C: is 3.
    EXPECT_EQ(drv.al, 2);
    EXPECT_EQ(date.cx, 1990);
    EXPECT_EQ(date.dh, 1);
    EXPECT_EQ(date.dl, 1);
    EXPECT_EQ(date.al, 1);  // a Monday
    EXPECT_EQ(time.ch, 1);
    EXPECT_EQ(time.cl, 2);
    EXPECT_NEAR(time.dh, 5, 1);
    EXPECT_EQ(brk_get.dl, 0);
    EXPECT_EQ(brk_on.dl, 1);
    EXPECT_TRUE(dos.break_checking());
    EXPECT_TRUE(bad.cf());
    EXPECT_EQ(bad.ax, 1);
}

}  // namespace
}  // namespace dostest
