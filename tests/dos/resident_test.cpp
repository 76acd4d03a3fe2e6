// Resident programs as the package's modules use DOS: staying with DX
// paragraphs, being found again through a vector and a signature, the
// current-PSP words, freeing themselves, and what a stale vector does.
#include "tests/dos/dos_fixture.h"

namespace dostest {
namespace {

using pc::Dos;

constexpr uint16_t CODE_PARAS = 0x80;
constexpr uint16_t KEEP = 0x300;  // paragraphs from the PSP, more than the image's code

// A resident program in the manner of the modules: a signature at DS:0,
// a control handler on the first free vector from 62h, or, when a copy is
// already resident, a call to it. Kept by shared pointer: the resident copy
// may outlive the test's own frame until the machine goes.
struct Module : std::enable_shared_from_this<Module> {
    int installs = 0, calls = 0;
    int destroyed = 0;
    uint16_t resident_psp = 0;
    bool free_on_call = false;  // the control call frees the resident's memory

    TestProgram::Body body() {
        auto self = shared_from_this();
        return [this, self](TestProgram& p, int, char**) -> int {
            uint16_t d = uint16_t(p.data_segment() - p.code_segment());
            uint8_t free_vec = 0;
            for (uint8_t v = 0x62; v <= 0x67; ++v) {
                FarPtr f = p.getvect(v);
                if (f.is_null()) {
                    if (!free_vec) free_vec = v;
                    continue;
                }
                bool same = true;
                for (uint16_t i = 0; i < 4; ++i)
                    same = same && p.peekb(uint16_t(f.seg + d), i) == p.peekb(p.data_segment(), i);
                if (same) {
                    Regs r;
                    r.ax = 1;
                    p.int86(v, r);
                    return v;  // the vector it was found through
                }
            }
            if (!free_vec) return 0;
            ++installs;
            p.on_destroy = [self] { ++self->destroyed; };
            resident_psp = p.psp_segment();
            FarPtr h = p.bind_isr(0x0100, [this, &p](Regs& r) {  // the test keeps the module alive
                ++calls;
                r.bx = 0xBEEF;
                if (free_on_call) {
                    // Free every block of ours, as the unload walks the chain.
                    Regs q = p.dos(0x52);
                    uint16_t seg = p.peek(q.es, uint16_t(q.bx - 2));
                    while (p.peekb(seg, 0) == 'M') {
                        if (p.peek(seg, 1) == p.psp_segment()) {
                            Regs f;
                            f.es = uint16_t(seg + 1);
                            p.dos(0x49, f);
                        }
                        seg = uint16_t(seg + p.peek(seg, 3) + 1);
                    }
                }
            }, "module control");
            p.setvect(free_vec, h);
            Regs r;
            r.ax = 0x3100;
            r.dx = KEEP;
            p.int86(0x21, r);
            ADD_FAILURE() << "31h returned";
            return 0;
        };
    }
};

TEST_F(DosTest, ResidentKeepsExactlyDxParagraphsAndAnswersThroughItsVector) {
    auto modp = std::make_shared<Module>();
    Module& mod = *modp;
    program("MOD", mod.body(), layout(CODE_PARAS, 0x400, {'H', 'O', 'S', 'T', 0}));
    EXPECT_EQ(exec("MOD"), 0);
    EXPECT_EQ(dos.last_exit_type(), Dos::EXIT_RESIDENT);
    ASSERT_EQ(mod.installs, 1);
    uint16_t psp = mod.resident_psp;
    EXPECT_TRUE(dos.is_resident(psp));
    EXPECT_EQ(m.mem().rd16(uint16_t(psp - 1), 3), KEEP);
    EXPECT_EQ(m.mem().rd16(uint16_t(psp - 1), 1), psp);
    EXPECT_EQ(dos.mcb_check(), "");
    EXPECT_EQ(dos.current_psp(), Dos::root_psp());
    EXPECT_EQ(m.vector(0x62).seg, psp + 0x10);  // its code segment

    Regs r;
    run([&] { m.int86(0x62, r); });
    EXPECT_EQ(r.bx, 0xBEEF);
    EXPECT_EQ(mod.calls, 1);
}

TEST_F(DosTest, SecondRunFindsTheResidentCopyBySignature) {
    // Another program's handler on 62h: its bytes at the computed place do
    // not match, so the module goes on to 63h.
    program("OTHER", [](TestProgram& p, int, char**) {
        p.setvect(0x62, p.bind_isr(0x10, [](Regs&) {}, "other"));
        Regs r;
        r.ax = 0x3100;
        r.dx = 0x100;
        p.int86(0x21, r);
        return 0;
    }, layout(CODE_PARAS, 0x100, {'N', 'O', 'P', 'E'}));
    auto modp = std::make_shared<Module>();
    Module& mod = *modp;
    program("MOD", mod.body(), layout(CODE_PARAS, 0x400, {'H', 'O', 'S', 'T', 0}));
    exec("OTHER");
    EXPECT_EQ(exec("MOD"), 0);
    EXPECT_EQ(mod.installs, 1);
    EXPECT_EQ(m.vector(0x63).seg, mod.resident_psp + 0x10);
    EXPECT_EQ(exec("MOD"), 0x63);  // the second run reached the copy through 63h
    EXPECT_EQ(mod.installs, 1);
    EXPECT_EQ(mod.calls, 1);
}

TEST_F(DosTest, CurrentPspWordsFoundByScanningTheDosDataSegment) {
    std::vector<uint16_t> found;
    uint16_t own = 0, after_switch = 0, dta_seg = 0, dos_seg = 0;
    program("SCAN", [&](TestProgram& p, int, char**) {
        own = p.dos(0x51).bx;
        Regs in = p.dos(0x34);
        dos_seg = in.es;
        dta_seg = p.dos(0x2F).es;  // the DTA is PSP:80h, so its segment word equals own too
        Regs ll = p.dos(0x52);
        uint16_t first_mcb = p.peek(ll.es, uint16_t(ll.bx - 2));
        for (uint32_t o = 0; found.size() < 2 && uint32_t(dos_seg) * 16 + o < uint32_t(first_mcb) * 16; ++o) {
            if (p.peek(dos_seg, uint16_t(o)) != own) continue;
            Regs s;
            s.bx = uint16_t(own + 1);
            p.dos(0x50, s);
            if (p.peek(dos_seg, uint16_t(o)) == own + 1) found.push_back(uint16_t(o));
            s.bx = own;
            p.dos(0x50, s);
        }
        // Switching by writing the words makes DOS work for that PSP.
        for (uint16_t o : found) p.poke(dos_seg, o, Dos::root_psp());
        after_switch = p.dos(0x62).bx;
        for (uint16_t o : found) p.poke(dos_seg, o, own);
        return 0;
    });
    exec("SCAN");
    EXPECT_EQ(dos_seg, Dos::data_segment());
    EXPECT_EQ(dta_seg, own);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(found[0], found[1]);
    EXPECT_EQ(after_switch, Dos::root_psp());
}

TEST_F(DosTest, StaleVectorIntoAnEndedProgramFaults) {
    program("LEAKY", [](TestProgram& p, int, char**) {
        p.setvect(0x60, p.bind_isr(0x40, [](Regs&) {}, "leaky handler"));
        return 0;  // ends without putting the vector back
    });
    exec("LEAKY");
    EXPECT_TRUE(m.faults().empty());
    rig.faults_expected = true;
    run([&] {
        Regs r;
        m.int86(0x60, r);
    });
    ASSERT_EQ(m.faults().size(), 1u);
    EXPECT_NE(m.faults()[0].message.find("60h"), std::string::npos) << m.faults()[0].message;
}

TEST_F(DosTest, ResidentFreeingItselfIsUnboundAtOnceAndDestroyedLater) {
    auto modp = std::make_shared<Module>();
    Module& mod = *modp;
    mod.free_on_call = true;
    program("MOD", mod.body(), layout(CODE_PARAS, 0x400, {'H', 'O', 'S', 'T', 0}));
    bool bound_after_call = true;
    size_t pending_inside = 0;
    int destroyed_inside = -1;
    program("KILL", [&](TestProgram& p, int, char**) {
        Regs r;
        r.ax = 1;
        p.int86(0x62, r);
        FarPtr v = p.getvect(0x62);
        bound_after_call = m.is_bound(v);
        pending_inside = dos.pending_destruction();
        destroyed_inside = mod.destroyed;
        return 0;
    });
    exec("MOD");
    uint16_t psp = mod.resident_psp;
    exec("KILL");
    EXPECT_EQ(mod.calls, 1);
    EXPECT_FALSE(bound_after_call);
    EXPECT_EQ(pending_inside, 1u);
    EXPECT_EQ(destroyed_inside, 0);  // not while its handler could still be running
    EXPECT_EQ(mod.destroyed, 1);     // but once the caller had ended
    EXPECT_FALSE(dos.is_resident(psp));
    EXPECT_EQ(dos.mcb_check(), "");
    // The vector was left pointing at it: calling it now is a fault.
    rig.faults_expected = true;
    run([&] {
        Regs r;
        m.int86(0x62, r);
    });
    EXPECT_EQ(m.faults().size(), 1u);
}

TEST_F(DosTest, ResidentsTailBeyondDxIsReleased) {
    // A handler bound past the paragraphs kept is gone with that memory.
    FarPtr inside, beyond;
    program("HALF", [&](TestProgram& p, int, char**) {
        inside = p.bind_isr(0x0010, [](Regs&) {}, "kept");
        beyond = p.bind_isr(0x0FF0, [](Regs&) {}, "released");  // CS:0FF0 lies past PSP + 0x40
        Regs r;
        r.ax = 0x3100;
        r.dx = 0x40;
        p.int86(0x21, r);
        return 0;
    }, layout(0x200, 0x100));
    exec("HALF");
    EXPECT_TRUE(m.is_bound(inside));
    EXPECT_FALSE(m.is_bound(beyond));
}

}  // namespace
}  // namespace dostest
