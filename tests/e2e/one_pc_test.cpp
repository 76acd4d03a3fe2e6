// GVH and GVR resident on the same PC, each on its own COM port, with other
// programs changing the 8259 mask between them: taking one module down must
// leave every IRQ but its own as the others set it, and a module whose
// unload is refused keeps its own open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/gvh.h"
#include "kit/program.h"
#include "pcsim/programs.h"
#include "platform/pic8259.h"
#include "remote/gvr.h"
#include "tests/host/host_pc.h"
#include "tests/support/dos_pc.h"

namespace e2e {
namespace {

constexpr uint8_t IRQ3 = 0x08, IRQ4 = 0x10, IRQ5 = 0x20;

// A driver that opens IRQ5 for its card and stays out of the way.
class Irq5Driver : public pc::Program {
public:
    int main(int, char**) override {
        out(0x21, uint8_t(in(0x21) & ~IRQ5));
        return 0;
    }
    pc::ImageLayout image() const override { return {}; }
};

struct OnePc : pctest::DosPc {
    gvtest::ScriptedRemote com1_peer;
    gvr::Gvr* gvr = nullptr;

    OnePc() : DosPc({}, pc::ComPorts::standard()) {
        register_gvh(dos);
        dos.register_program("GVR", [this] {
            auto p = std::make_unique<gvr::Gvr>(1, 0);
            if (!gvr) gvr = p.get();  // the first run is the one that stays
            return p;
        });
        program<Irq5Driver>("IRQ5");
        com1_peer.fmt = pc::CharFormat{12, 0x03};  // 9600 bps, 8N1
        com->plug(1, &com1_peer);
    }
    ~OnePc() { com->plug(1, nullptr); }
    void exec(const std::string& cmd) {
        size_t sp = cmd.find(' ');
        std::string name = cmd.substr(0, sp), tail = sp == std::string::npos ? "" : cmd.substr(sp);
        ASSERT_TRUE(run([&] { dos.exec(name, tail); })) << cmd << ": " << fault();
    }
    uint8_t imr() { return m.pic().imr(); }
};

const char* const GVH_COM2 = "GVH 96 2 9600 N 8 1 1";
const char* const GVR_COM1 = "GVR 0 1 9600 N 8 1 2";

TEST(OnePc, TakingAModuleDownLeavesTheOtherIrqsAlone) {
    struct Case {
        const char* name;
        std::vector<const char*> loads;
    } cases[] = {
        {"GVH then GVR", {GVH_COM2, GVR_COM1}},
        {"GVR then GVH", {GVR_COM1, GVH_COM2}},
        {"GVH, a driver, GVR", {GVH_COM2, "IRQ5", GVR_COM1}},
        {"GVR, a driver, GVH", {GVR_COM1, "IRQ5", GVH_COM2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* asked_first : {"GVH T", "GVR T"}) {
            SCOPED_TRACE(asked_first);
            OnePc p;
            uint8_t at_power_on = p.imr();
            for (const char* load : c.loads) p.exec(load);
            uint8_t loaded = p.imr();
            ASSERT_EQ(loaded & (IRQ3 | IRQ4), 0) << "both lines open";

            // The module loaded first sees the other's hooks on its vectors
            // and refuses, its line left open; the other goes first then.
            bool host_loaded_first = std::string(c.loads.front()) == GVH_COM2;
            bool host_first = std::string(asked_first) == "GVH T";
            if (host_first == host_loaded_first) {
                p.exec(asked_first);
                EXPECT_EQ(p.imr(), loaded) << "a refused unload leaves its line open";
                host_first = !host_first;
            }
            const char* first_down = host_first ? "GVH T" : "GVR T";

            // The first module down closes its own line only.
            uint8_t own = host_first ? IRQ3 : IRQ4;
            p.exec(first_down);
            EXPECT_EQ(p.imr() & ~own, loaded & ~own);
            EXPECT_EQ(p.imr() & own, at_power_on & own);

            // The other one still hears its line.
            if (host_first) {
                uint16_t before = p.gvr->link.rx_byte_count;
                p.com1_peer.send({gv::LINK_HOLD, gv::LINK_RELEASE});
                p.m.run_for(100 * pc::MS);
                EXPECT_EQ(p.gvr->link.rx_byte_count, uint16_t(before + 2));
            }

            // And the second: both bits back as at power-on, the driver's IRQ5 open still.
            p.exec(host_first ? "GVR T" : "GVH T");
            EXPECT_EQ(p.imr(), uint8_t(loaded | ((IRQ3 | IRQ4) & at_power_on)));
        }
    }
}

}  // namespace
}  // namespace e2e
