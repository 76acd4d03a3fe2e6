// GVH and GVR on two PCs joined by a null-modem cable: the remote PC shows
// the host's screen and the keys typed on it reach the host.
#include <gtest/gtest.h>

#include <memory>

#include "host/gvh.h"
#include "pcsim/programs.h"
#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "remote/gvr.h"
#include "tests/support/cabled_pcs.h"

namespace gvtest {
namespace {

struct TwoPcs : pctest::CabledPcs {
    TwoPcs() : CabledPcs({.host_com = 1, .remote_com = 2}) {
        register_gvh(host.dos);
        // A foreground session, as the user's build setting may choose.
        remote.dos.register_program("GVRF", [] { return std::make_unique<gvr::Gvr>(0, 0); });
    }
    void text(pc::Machine& m, int row, int col, const char* t, uint8_t attr) {
        for (int i = 0; t[i]; ++i) {
            uint32_t lin = pc::Memory::linear(0xB800, uint16_t(row * 160 + (col + i) * 2));
            m.mem().wr8(lin, uint8_t(t[i]));
            m.mem().wr8(lin + 1, attr);
        }
    }
    bool same_screens() { return host.m.video().raw() == remote.m.video().raw(); }
};

TEST(HostAndRemote, RemoteShowsTheHostScreenAndTypesOnIt) {
    TwoPcs t;
    t.host.m.start([&] { t.host.dos.exec("GVH", "96 1 9600 N 8 1 1"); });
    t.sim.run_for(pc::SEC);
    ASSERT_TRUE(t.host.m.faults().empty());
    t.text(t.host.m, 4, 10, "C:\\> HOST SCREEN", 0x1E);
    t.host.m.mem().wr16(pc::Memory::linear(0x40, 0x50), uint16_t((4 << 8) | 26));

    int rc = -2;
    t.remote.m.start([&] { rc = t.remote.dos.exec("GVRF", "0 2 9600 N 8 1 2"); });
    ASSERT_TRUE(t.sim.run_until_true([&] { return t.same_screens(); }, 30 * pc::SEC));
    EXPECT_TRUE(t.remote.m.video().row_text(4).find("C:\\> HOST SCREEN") != std::string::npos)
        << t.remote.m.video().screen_text();
    EXPECT_TRUE(t.remote.m.video().contains(gvh::HOST_MSG_LOADED));
    EXPECT_EQ(t.remote.m.video().cursor_row(), 4);
    EXPECT_EQ(t.remote.m.video().cursor_col(), 26);

    // A change on the host follows with the next poll.
    t.text(t.host.m, 10, 0, "changed", 0x4F);
    ASSERT_TRUE(t.sim.run_until_true([&] { return t.same_screens(); }, 10 * pc::SEC));

    // Keys typed on the remote PC land in the host's keyboard buffer, the
    // 1 key (make code 2) and a left-Shift key among them.
    t.remote.m.keyboard().type_text("d1R");
    ASSERT_TRUE(t.sim.run_until_true([&] {
        return t.host.m.mem().rd16(pc::Memory::linear(0x40, 0x1C)) == 0x1E + 6;
    }, 10 * pc::SEC));
    EXPECT_EQ(t.host.m.bios().key_pop(), 0x2064);
    EXPECT_EQ(t.host.m.bios().key_pop(), 0x0231);
    EXPECT_EQ(t.host.m.bios().key_pop(), 0x1352);

    // ALT-X ends the session.
    t.remote.m.keyboard().press("alt+x");
    ASSERT_TRUE(t.sim.run_until_true([&] { return t.remote.m.entry_done(); }, 10 * pc::SEC));
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(t.host.m.faults().empty());
    EXPECT_TRUE(t.remote.m.faults().empty());
}

// A screen of every other cell changed, more than one update may carry:
// the host sends it in pieces the remote side keeps, and the screens meet.
TEST(HostAndRemote, LargeChangesArriveInSeveralUpdates) {
    TwoPcs t;
    t.host.m.start([&] { t.host.dos.exec("GVH", "96 1 19200 N 8 1 1"); });
    t.sim.run_for(pc::SEC);
    int rc = -2;
    t.remote.m.start([&] { rc = t.remote.dos.exec("GVRF", "0 2 19200 N 8 1 1"); });
    ASSERT_TRUE(t.sim.run_until_true([&] { return t.same_screens(); }, 30 * pc::SEC));
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; c += 2) {
            char cell[2] = {char('a' + (r + c) % 26), 0};
            t.text(t.host.m, r, c, cell, uint8_t(1 + (r * 80 + c) % 14));
        }
    ASSERT_TRUE(t.sim.run_until_true([&] { return t.same_screens(); }, 60 * pc::SEC));
    t.remote.m.keyboard().press("alt+x");
    ASSERT_TRUE(t.sim.run_until_true([&] { return t.remote.m.entry_done(); }, 10 * pc::SEC));
    EXPECT_TRUE(t.host.m.faults().empty());
    EXPECT_TRUE(t.remote.m.faults().empty());
}

}  // namespace
}  // namespace gvtest
