// The typical exchange, step by step, with GVH and GVR on two PCs.
#include "tests/e2e/two_pcs.h"

namespace e2e {
namespace {

TEST(Exchange, HotKeySessionTypingAndAltX) {
    TwoPcs t;
    t.boot();
    EXPECT_TRUE(t.host.video().contains("** GV HOST INTIALIZED AND LOADED **"));
    EXPECT_TRUE(t.remote.video().contains("GV REMOTE MODULE LOADED"));
    t.run_for(200 * MS);
    // Resident and idle: the corner shows L.
    EXPECT_EQ(t.remote.video().char_at(0, 79), 'L');
    EXPECT_EQ(t.remote.video().attr_at(0, 79), 0x70);
    const auto user_screen = t.remote.video().raw();
    const int user_row = t.remote.video().cursor_row(), user_col = t.remote.video().cursor_col();
    ASSERT_TRUE(t.remote_sent().empty());

    // What the pop-up changes for the time of the session.
    const pc::FarPtr dta = t.remote_dos.dta(), crit = t.remote.vector(0x24);
    const bool breaks = t.remote_dos.break_checking();
    const uint16_t foreground_psp = t.remote_dos.current_psp();
    const uint16_t gvr_code = t.remote.vector(0x62).seg;

    // 1-2. The hot key at the prompt: the session opens through DOS's idle call.
    size_t mark = t.monitor.entries().size();
    t.remote.keyboard().press("alt+.");
    ASSERT_TRUE(t.run_until([&] { return t.remote.video().contains("GALVORIN - REMOTE ACCESS MODULE"); }, 1 * SEC));
    // 3. The box, and the reset request before anything else.
    EXPECT_TRUE(t.remote.video().contains("Requesting session update..."));
    EXPECT_TRUE(t.remote.video().contains("ALT-X will cancel the request."));
    ASSERT_TRUE(t.run_until([&] { return !t.remote_sent(mark).empty(); }, 1 * SEC));
    EXPECT_EQ(t.remote_sent(mark)[0], gv::LINK_RESET);
    // Inside the pop-up: GVR's own stack, PSP and critical-error handler,
    // Ctrl-Break checking off.
    EXPECT_EQ(t.remote.ss, uint16_t(gvr_code + gvr::CODE_PARAGRAPHS));
    EXPECT_EQ(t.remote.sp, uint16_t((gvr::RESIDENT_PARAGRAPHS - gvr::CODE_PARAGRAPHS) * 16 - 300));
    EXPECT_EQ(t.remote_dos.current_psp(), uint16_t(gvr_code - 0x10));
    EXPECT_EQ(t.remote.bound_name(t.remote.vector(0x24)), "critical_error_isr");
    EXPECT_FALSE(t.remote_dos.break_checking());
    // The hot key itself never reached the prompt.
    EXPECT_EQ(t.remote_prompt.keys + t.remote_prompt.extended, 0);

    // 4-5. Poll, hold, the whole screen, release: the remote shows the host.
    ASSERT_TRUE(t.wait_agree(5 * SEC));
    EXPECT_FALSE(t.remote.video().contains("GALVORIN"));
    auto sent = t.remote_sent(mark);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1], gv::LINK_POLL);
    t.run_for(200 * MS);
    EXPECT_EQ(t.remote.video().char_at(0, 79), 'R');

    // 6. Typed keys reach the host's prompt and come back.
    t.remote.keyboard().type_text("dir a1");
    ASSERT_TRUE(t.run_until([&] { return t.host.video().contains("C>dir a1"); }, 3 * SEC));
    ASSERT_TRUE(t.run_until([&] { return t.remote.video().contains("C>dir a1"); }, 3 * SEC));
    ASSERT_TRUE(t.wait_agree());
    EXPECT_EQ(t.remote.video().cursor_row(), t.host.video().cursor_row());
    EXPECT_EQ(t.remote.video().cursor_col(), t.host.video().cursor_col());

    // 7. ALT-X puts the user's screen and cursor back exactly.
    t.remote.keyboard().press("alt+x");
    t.run_for(300 * MS);
    auto now = t.remote.video().raw();
    EXPECT_EQ(now, user_screen);
    EXPECT_EQ(t.remote.video().cursor_row(), user_row);
    EXPECT_EQ(t.remote.video().cursor_col(), user_col);
    EXPECT_EQ(t.remote.video().char_at(0, 79), 'L');
    EXPECT_EQ(t.remote_dos.dta(), dta);
    EXPECT_EQ(t.remote.vector(0x24), crit);
    EXPECT_EQ(t.remote_dos.break_checking(), breaks);
    EXPECT_EQ(t.remote_dos.current_psp(), foreground_psp);
    // Neither ALT-X nor the hot key went to the host.
    EXPECT_EQ(packets_text(t.remote_sent(mark)), "dir a1");
    EXPECT_EQ(t.host_prompt.keys, 6);
    t.no_faults();
}

}  // namespace
}  // namespace e2e
