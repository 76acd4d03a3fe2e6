// The memory control block chain through loads, allocations, resident
// programs and unloads.
#include "tests/dos/dos_fixture.h"

#include <cstdio>
#include <map>

namespace dostest {
namespace {

using pc::Dos;

// The programs of the table, on one rig; `psp_of` learns where the resident
// ones were loaded.
void register_programs(Rig& rig, std::map<char, uint16_t>& psp_of) {
    rig.program("PLAIN", [](TestProgram&, int, char**) { return 0; });
    rig.program("ALLOC", [&rig](TestProgram& p, int, char**) {
        Regs a, b, f, big;
        a.bx = 0x100;
        a = p.dos(0x48, a);
        b.bx = 0x20;
        b = p.dos(0x48, b);
        EXPECT_FALSE(a.cf());
        EXPECT_FALSE(b.cf());
        // Too much: error 8, and BX says how much there is.
        big.bx = 0xFFFF;
        big = p.dos(0x48, big);
        EXPECT_TRUE(big.cf());
        EXPECT_EQ(big.ax, 8);
        EXPECT_EQ(big.bx, rig.dos.largest_free());
        // A block's control block is the paragraph just below it, with the owner's PSP in the word
        // at offset 1.
        EXPECT_EQ(p.peek(uint16_t(a.ax - 1), 1), p.psp_segment());  // owned by the program
        f.es = a.ax;
        EXPECT_FALSE(p.dos(0x49, f).cf());
        return 0;  // the second block goes back when the program ends
    });
    rig.program("SHRINK", [](TestProgram& p, int, char**) {
        Regs r;
        r.es = p.psp_segment();
        // Cuts the program's own block to 20h paragraphs first, which frees room right behind it
        // that the step to 30h then takes back. The request for FFFFh must fail and report in BX
        // how far the block could grow.
        r.bx = 0x20;
        EXPECT_FALSE(p.dos(0x4A, r).cf());
        r.bx = 0x30;
        EXPECT_FALSE(p.dos(0x4A, r).cf());
        r.bx = 0xFFFF;
        r = p.dos(0x4A, r);
        EXPECT_TRUE(r.cf());
        EXPECT_EQ(r.ax, 8);
        EXPECT_GT(r.bx, 0x30);
        return 0;
    });
    auto tsr = [&psp_of](char tag, uint16_t keep, bool alloc) {
        // tag, keep and alloc are captured by value because the maker's parameters are gone when
        // the program runs; psp_of is a reference, so the caller's map must outlive the runs.
        return [&psp_of, tag, keep, alloc](TestProgram& p, int, char**) {
            psp_of[tag] = p.psp_segment();
            if (alloc) {
                Regs a;
                a.bx = 0x100;
                EXPECT_FALSE(p.dos(0x48, a).cf());
            }
            Regs r;
            r.ax = 0x3100;
            r.dx = keep;
            p.int86(0x21, r);
            return 1;
        };
    };
    rig.program("TSR", tsr('T', 0x30, false));
    rig.program("TSRB", tsr('B', 0x40, false));
    rig.program("TSRALLOC", tsr('T', 0x30, true));
    // Frees every block of the first resident, walking the chain as a
    // resident program's unload does.
    rig.program("UNLOAD", [&psp_of](TestProgram& p, int, char**) {
        Regs r = p.dos(0x52);
        // The word just below the address 52h returns is the segment of the first control block.
        // The walk goes on while the type is 'M'; the last block carries 'Z' and is not examined.
        uint16_t seg = p.peek(r.es, uint16_t(r.bx - 2));
        while (p.peekb(seg, 0) == 'M') {
            if (p.peek(seg, 1) == psp_of['T']) {
                Regs f;
                f.es = uint16_t(seg + 1);
                EXPECT_FALSE(p.dos(0x49, f).cf());
            }
            // Skips the control block's own paragraph and the block: a header at 1000h with size
            // 30h leads to 1031h.
            seg = uint16_t(seg + p.peek(seg, 3) + 1);
        }
        return 0;
    });
}

// The chain as owner letters and sizes, adjacent free blocks joined.
std::string shape(Dos& dos, const std::map<char, uint16_t>& psp_of) {
    std::string out;
    bool last_free = false;
    for (const Dos::Mcb& b : dos.mcb_chain()) {
        // A run of neighbouring free blocks prints as one dash, so the expected shapes do not
        // depend on whether DOS has joined them yet.
        if (b.owner == 0) {
            if (!last_free) out += " -";
            last_free = true;
            continue;
        }
        last_free = false;
        char tag = '?';
        if (b.owner == Dos::root_psp()) tag = 'R';
        for (auto& [t, psp] : psp_of)
            if (psp == b.owner) tag = t;
        char buf[16];
        std::snprintf(buf, sizeof buf, " %c:%04X", tag, b.size);
        out += buf;
    }
    // Drops the leading space. substr(1) throws on an empty string, so the chain must have at
    // least one block.
    return out.substr(1);
}

TEST(Memory, ChainStaysConsistentThroughLoadsResidentsAndUnloads) {
    // In the TSRALLOC shape, the 100h block was allocated while the program still held its whole
    // memory, so when 31h cut that to 30h paragraphs a free gap was left between the two.
    struct Case {
        std::vector<std::string> runs;
        std::string shape;
    } cases[] = {
        {{}, "R:000A R:0010 -"},
        {{"PLAIN"}, "R:000A R:0010 -"},
        {{"ALLOC"}, "R:000A R:0010 -"},
        {{"SHRINK"}, "R:000A R:0010 -"},
        {{"TSR"}, "R:000A R:0010 T:0003 T:0030 -"},
        {{"TSR", "PLAIN", "ALLOC", "SHRINK"}, "R:000A R:0010 T:0003 T:0030 -"},
        {{"TSR", "UNLOAD"}, "R:000A R:0010 -"},
        {{"TSR", "TSRB", "UNLOAD"}, "R:000A R:0010 - B:0003 B:0040 -"},
        {{"TSR", "TSRB", "UNLOAD", "PLAIN"}, "R:000A R:0010 - B:0003 B:0040 -"},
        {{"TSRALLOC"}, "R:000A R:0010 T:0004 T:0030 - T:0100 -"},
        {{"TSRALLOC", "UNLOAD"}, "R:000A R:0010 -"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.runs));
        Rig rig;
        std::map<char, uint16_t> psp_of;
        register_programs(rig, psp_of);
        uint16_t free_before = rig.dos.largest_free();
        for (auto& name : c.runs) {
            EXPECT_NE(rig.exec(name), -1) << name;
            EXPECT_EQ(rig.dos.mcb_check(), "") << "after " << name;
        }
        EXPECT_EQ(shape(rig.dos, psp_of), c.shape);
        if (c.shape == "R:000A R:0010 -") {
            EXPECT_EQ(rig.dos.largest_free(), free_before);
        }
        if (c.shape.find("T:") != std::string::npos) {
            EXPECT_TRUE(rig.dos.is_resident(psp_of['T']));
        }
        // count() comes first because psp_of['T'] would insert a zero entry in cases that load no
        // such resident. The unloaded program must also be destroyed by now, not just waiting for
        // it.
        if (psp_of.count('T') && c.shape.find("T:") == std::string::npos) {
            EXPECT_FALSE(rig.dos.is_resident(psp_of['T']));
            EXPECT_EQ(rig.dos.pending_destruction(), 0u);
        }
    }
}

TEST(Memory, ServiceErrors) {
    Rig rig;
    Regs bad_free, too_big, ok, grow, freed_twice;
    uint16_t largest = 0;
    rig.program("ERRS", [&](TestProgram& p, int, char**) {
        Regs r;
        r.es = 0x1234;  // not a block
        bad_free = p.dos(0x49, r);
        largest = rig.dos.largest_free();
        r.bx = 0xFFFF;
        too_big = p.dos(0x48, r);
        r.bx = 0x10;
        ok = p.dos(0x48, r);
        r.es = ok.ax;
        r.bx = 0xFFFF;
        // The 10h block sits at the start of the largest free area, so growing could use it all
        // again: if largest were 1000h, the allocation leaves FEFh free behind a new header, and
        // 10h + 1 + FEFh is 1000h, the figure checked below.
        grow = p.dos(0x4A, r);
        r.es = ok.ax;
        p.dos(0x49, r);
        freed_twice = p.dos(0x49, r);
        return 0;
    });
    rig.exec("ERRS");
    EXPECT_TRUE(bad_free.cf());
    EXPECT_EQ(bad_free.ax, 9);
    EXPECT_TRUE(too_big.cf());
    EXPECT_EQ(too_big.ax, 8);
    EXPECT_EQ(too_big.bx, largest);
    EXPECT_FALSE(ok.cf());
    EXPECT_TRUE(grow.cf());
    EXPECT_EQ(grow.ax, 8);
    EXPECT_EQ(grow.bx, largest);
    EXPECT_FALSE(freed_twice.cf());  // freeing a free block again is harmless
    EXPECT_EQ(rig.dos.mcb_check(), "");
}

TEST(Memory, BrokenChainIsReported) {
    Rig rig;
    Regs r48;
    rig.program("BREAK", [&](TestProgram& p, int, char**) {
        p.pokeb(uint16_t(p.psp_segment() - 1), 0, 'X');  // trample our own MCB
        Regs r;
        r.bx = 0x10;
        r48 = p.dos(0x48, r);
        // Restores the type byte before the program ends, so the chain is broken just for the 48h
        // call; 'M' is right because more blocks follow.
        p.pokeb(uint16_t(p.psp_segment() - 1), 0, 'M');
        return 0;
    });
    rig.exec("BREAK");
    EXPECT_TRUE(r48.cf());
    EXPECT_EQ(r48.ax, 7);
}

}  // namespace
}  // namespace dostest
