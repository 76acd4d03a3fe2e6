// "T" beside another resident program that hooks one of the vectors, loaded
// before or after the module: the module either goes with every vector and
// block back, or stays, changes nothing, says why, and goes on working.
#include <cstdio>

#include "dosrt/tools/hook_tsr.h"
#include "tests/e2e/two_pcs.h"

namespace e2e {
namespace {

const char REMOTE_MSG_STAYED[] = "** GV REMOTE SUSPENDED ** A later program holds its interrupts. 'GVR R' resumes";

bool box_shown(TwoPcs& t) { return t.remote.video().contains("GALVORIN - REMOTE ACCESS MODULE"); }

// Every vector but those DOS keeps per process (22h to 24h) and `skip`, as text.
std::string vectors_text(pc::Machine& m, int skip = -1) {
    std::string s;
    for (int v = 0; v < 256; ++v) {
        if ((v >= 0x22 && v <= 0x24) || v == skip) continue;
        pc::FarPtr p = m.vector(uint8_t(v));
        char line[48];
        std::snprintf(line, sizeof line, "%02X %04X:%04X %s\n", v, p.seg, p.off, m.bound_name(p).c_str());
        s += line;
    }
    return s;
}

// The blocks in use; DOS joins free neighbours only when it next allocates.
std::string chain_text(pc::Dos& dos) {
    std::string s;
    for (const auto& b : dos.mcb_chain()) {
        if (b.owner == 0) continue;
        char line[40];
        std::snprintf(line, sizeof line, "%04X %c %04X %04X\n", b.seg, b.type, b.owner, b.size);
        s += line;
    }
    return s;
}

bool owns_a_block(pc::Dos& dos, uint16_t psp) {
    for (const auto& b : dos.mcb_chain())
        if (b.owner == psp) return true;
    return false;
}

enum class Module { host, remote };
enum class Order { tsr_first, module_first };

struct Case {
    Module module;
    uint8_t vector;
    Order order;
    bool stays;  // the module refuses T
};

// The line is COM2 on both PCs, so the UART's vector is 0Bh. GVH does not
// hook the timer; GVR does. GVH's presence vector is 60h, and a load finds
// it in use when the other program came first.
const Case CASES[] = {
    {Module::host, 0x09, Order::module_first, true},    {Module::host, 0x28, Order::module_first, true},
    {Module::host, 0x0B, Order::module_first, true},    {Module::host, 0x1C, Order::module_first, false},
    {Module::host, 0x60, Order::module_first, true},
    {Module::host, 0x09, Order::tsr_first, false},      {Module::host, 0x28, Order::tsr_first, false},
    {Module::host, 0x0B, Order::tsr_first, false},      {Module::host, 0x1C, Order::tsr_first, false},
    {Module::remote, 0x09, Order::module_first, true},  {Module::remote, 0x28, Order::module_first, true},
    {Module::remote, 0x0B, Order::module_first, true},  {Module::remote, 0x1C, Order::module_first, true},
    {Module::remote, 0x09, Order::tsr_first, false},    {Module::remote, 0x28, Order::tsr_first, false},
    {Module::remote, 0x0B, Order::tsr_first, false},    {Module::remote, 0x1C, Order::tsr_first, false},
};

TEST(Unload, TerminateBesideAnotherResidentProgram) {
    for (const Case& c : CASES) {
        const bool host = c.module == Module::host;
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", c.vector);
        SCOPED_TRACE(std::string(host ? "GVH" : "GVR") + ", vector " + hex +
                     (c.order == Order::tsr_first ? ", other program first" : ", module first"));

        TwoPcs t;
        for (pc::Dos* d : {&t.host_dos, &t.remote_dos})
            d->register_program("HOOKTSR", [] { return std::make_unique<hooktsr::HookTsr>(); });
        pc::Machine& m = host ? t.host : t.remote;
        pc::Dos& dos = host ? t.host_dos : t.remote_dos;
        auto command = [&](const std::string& cmd) { host ? t.host_command(cmd) : t.remote_command(cmd); };
        const std::string tsr = std::string("HOOKTSR ") + hex;

        std::string base_vectors, base_but_hooked, with_tsr_vectors;
        auto before_module = [&] {
            base_vectors = vectors_text(m);
            base_but_hooked = vectors_text(m, c.vector);
            if (c.order == Order::tsr_first) {
                dos.exec("HOOKTSR", std::string(" ") + hex);
                with_tsr_vectors = vectors_text(m);
            }
        };
        (host ? t.before_gvh : t.before_gvr) = before_module;
        t.boot();
        ASSERT_EQ(dos.resident_psps().size(), c.order == Order::tsr_first ? 2u : 1u);
        const uint16_t tsr_psp = c.order == Order::tsr_first ? dos.resident_psps()[0] : 0;
        const uint16_t module_psp = dos.resident_psps().back();
        if (c.order == Order::module_first) command(tsr);
        ASSERT_EQ(dos.resident_psps().size(), 2u);
        const uint16_t other_psp = tsr_psp ? tsr_psp : (dos.resident_psps()[0] == module_psp ? dos.resident_psps()[1]
                                                                                           : dos.resident_psps()[0]);
        if (c.order == Order::module_first) {
            ASSERT_EQ(m.bound_name(m.vector(c.vector)), "hook_tsr");
        }

        const std::string vectors_before_t = vectors_text(m), chain_before_t = chain_text(dos);
        command(host ? "GVH T" : "GVR T");
        const std::string message = m.video().row_text(17);
        const std::string stayed = host ? gvh::HOST_MSG_STAYED : REMOTE_MSG_STAYED;

        if (c.stays) {
            EXPECT_TRUE(dos.is_resident(module_psp));
            EXPECT_EQ(message.substr(0, stayed.size()), stayed);
            EXPECT_EQ(m.video().attr_at(17, 0), 0x70);
            EXPECT_EQ(vectors_text(m), vectors_before_t);
            EXPECT_EQ(chain_text(dos), chain_before_t);
            if (host) {
                // Still answering: a session shows the host's screen, the
                // message included, and keys typed there arrive.
                t.open_session();
                t.remote.keyboard().type_text("x");
                EXPECT_TRUE(t.run_until([&] { return t.host_prompt.last_key == 'x'; }, 5 * SEC));
            } else {
                t.remote.keyboard().press("alt+.");
                t.run_for(1 * SEC);
                EXPECT_FALSE(box_shown(t)) << "a refused unload leaves the hot key off";
                command("GVR R");
                t.open_session();
                t.remote.keyboard().press("alt+x");
                t.run_for(1 * SEC);
                EXPECT_FALSE(box_shown(t));
            }
            // The other program goes first, then the module.
            command(tsr + " U");
            EXPECT_FALSE(dos.is_resident(other_psp));
            command(host ? "GVH T" : "GVR T");
        } else {
            EXPECT_EQ(message.find(stayed), std::string::npos) << message;
            // The other program's hook is untouched, everything else as it
            // was without the module.
            EXPECT_EQ(vectors_text(m, c.vector), base_but_hooked);
            EXPECT_EQ(m.bound_name(m.vector(c.vector)), "hook_tsr");
            if (c.order == Order::tsr_first) {
                EXPECT_EQ(vectors_text(m), with_tsr_vectors);
            }
            command(tsr + " U");
            EXPECT_FALSE(dos.is_resident(other_psp));
        }
        EXPECT_FALSE(dos.is_resident(module_psp));
        EXPECT_FALSE(owns_a_block(dos, module_psp));
        EXPECT_FALSE(owns_a_block(dos, other_psp));
        EXPECT_EQ(dos.mcb_check(), "");
        EXPECT_EQ(vectors_text(m), base_vectors);
        t.no_faults();
    }
}

}  // namespace
}  // namespace e2e
