// Edge cases of the session and the pop-up, end to end.
#include <random>

#include "tests/e2e/two_pcs.h"

namespace e2e {
namespace {

bool box_shown(TwoPcs& t) { return t.remote.video().contains("GALVORIN - REMOTE ACCESS MODULE"); }

TEST(Edges, KeysDuringAHoldGoOutAfterTheReleaseAndTheSixteenthBeeps) {
    TwoPcs t;  // 9600 bps: a whole new screen keeps the host holding for seconds
    t.boot("PAINTER");
    t.open_session();
    std::mt19937 rng(5);
    ScreenPainter::pending = [&](ScreenPainter& p) {
        for (uint16_t off = 0; off < 4000; ++off) p.put(off, uint8_t(33 + rng() % 200));
    };
    ASSERT_TRUE(t.run_until([] { return !ScreenPainter::pending; }, 1 * SEC));
    size_t mark = t.monitor.entries().size();
    // Well into the long update that carries the new screen.
    ASSERT_TRUE(t.run_until([&] { return t.remote_received(mark).size() > 300; }, 3 * SEC));
    mark = t.monitor.entries().size();
    t.remote.keyboard().type_text("qwertyuiopasdfgh");  // 16 keys
    ASSERT_TRUE(t.run_until([&] { return t.remote.keyboard().idle(); }, 2 * SEC));
    t.run_for(100 * MS);
    ASSERT_LT(t.remote_received_at(gv::LINK_RELEASE, mark), 0) << "the hold ended too soon for this test";
    EXPECT_EQ(packets_text(t.remote_sent(mark)), "");
    EXPECT_EQ(t.remote.video().bells, 1);
    ASSERT_TRUE(t.wait_agree(30 * SEC));
    t.run_for(200 * MS);
    // In typing order, each as its own packet, after the release byte; the
    // sixteenth never.
    EXPECT_EQ(packets_text(t.remote_sent(mark)), "qwertyuiopasdfg");
    pc::Nanos release = t.remote_received_at(gv::LINK_RELEASE, mark);
    for (const auto& e : t.monitor.entries()) {
        if (e.pc == "remote" && e.tx && e.at > t.monitor.entries()[mark].at && e.byte == 2) {
            EXPECT_GT(e.at, release);
        }
    }
    // The host's BIOS buffer holds them (the painter reads no keys).
    std::string host_keys;
    while (t.host.bios().key_available()) host_keys += char(t.host.bios().key_pop() & 0xFF);
    EXPECT_EQ(host_keys, "qwertyuiopasdfg");
    t.no_faults();
}

TEST(Edges, PacketsHoldingATwoReachTheHost) {
    TwoPcs t;
    t.boot();
    t.open_session();
    size_t mark = t.monitor.entries().size();
    t.remote.keyboard().type_text("1");    // make code 2
    t.remote.keyboard().press("shift+a");  // left Shift, no lock: shift state 2
    t.remote.keyboard().press("ctrl+b");   // character 2
    ASSERT_TRUE(t.run_until([&] { return t.host_prompt.keys == 3; }, 3 * SEC));
    EXPECT_EQ(t.host_prompt.last_key, 2);
    ASSERT_TRUE(t.run_until([&] { return t.host.video().contains("C>1A"); }, 1 * SEC));
    ASSERT_TRUE(t.wait_agree());
    auto sent = t.remote_sent(mark);
    EXPECT_EQ(packets_text(sent), std::string("1A\x02"));
    t.no_faults();
}

TEST(Edges, KeysOnlyA101KeyKeyboardMakesStayOnTheRemote) {
    // The session reads keys as the old BIOS functions give them: F12 and
    // friends never become packets; the grey arrow goes as the pad's arrow.
    TwoPcs t;
    t.boot();
    t.open_session();
    size_t mark = t.monitor.entries().size();
    for (const char* k : {"f12", "f11", "alt+backspace", "ctrl+up", "kp5", "a", "up"}) t.remote.keyboard().press(k);
    ASSERT_TRUE(t.run_until([&] { return t.host_prompt.keys + t.host_prompt.extended == 2; }, 3 * SEC));
    t.run_for(500 * MS);
    EXPECT_EQ(t.host_prompt.keys, 1);
    EXPECT_EQ(t.host_prompt.extended, 1);
    EXPECT_EQ(packets_text(t.remote_sent(mark)), std::string("a\0", 2));
    t.no_faults();
}

TEST(Edges, CtrlRAndAltXAreNeverSent) {
    TwoPcs t;
    t.boot();
    t.open_session();
    size_t mark = t.monitor.entries().size();
    t.remote.keyboard().press("ctrl+r");
    t.run_for(500 * MS);
    auto sent = t.remote_sent(mark);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], gv::LINK_RESET);
    EXPECT_TRUE(t.wait_agree());
    t.remote.keyboard().press("alt+x");
    t.run_for(500 * MS);
    EXPECT_EQ(packets_text(t.remote_sent(mark)), "");
    EXPECT_EQ(t.host_prompt.keys + t.host_prompt.extended, 0);
    t.no_faults();
}

TEST(Edges, PollIntervalZero) {
    Options o;
    o.poll_interval = 0;
    TwoPcs t(o, "poll0");
    t.boot();
    t.open_session();
    t.remote.keyboard().type_text("ok");
    ASSERT_TRUE(t.run_until([&] { return t.remote.video().contains("C>ok"); }, 2 * SEC));
    EXPECT_TRUE(t.wait_agree());
    t.no_faults();
}

TEST(Edges, HotKeyDuringALongDiskOperationOpensAtTheFirstTickAfter) {
    TwoPcs t;
    t.boot("PROMPT", "DISKWORK");
    t.remote.bios().plan_disk(pc::Bios::DiskPlan{1, 0, 2 * SEC});
    DiskWork::go = true;
    t.run_for(300 * MS);
    ASSERT_FALSE(DiskWork::finished);
    t.remote.keyboard().press("alt+.");
    t.run_for(1 * SEC);
    EXPECT_FALSE(box_shown(t));
    ASSERT_TRUE(t.run_until([&] { return DiskWork::finished; }, 2 * SEC));
    pc::Nanos done = t.remote.now();
    ASSERT_TRUE(t.run_until([&] { return box_shown(t); }, 1 * SEC));
    EXPECT_LE(t.remote.now() - done, TICK + 5 * MS);
    EXPECT_TRUE(t.wait_agree());
    t.no_faults();
}

TEST(Edges, AltCtrlFullStopAlsoOpens) {
    TwoPcs t;
    t.boot();
    t.remote.keyboard().press("ctrl+alt+.");
    EXPECT_TRUE(t.wait_agree(5 * SEC));
    t.no_faults();
}

TEST(Edges, SuspendAndResume) {
    TwoPcs t;
    t.boot();
    t.remote_command("GVR S");
    EXPECT_EQ(t.remote_prompt.ran, 1);
    t.remote.keyboard().press("alt+.");
    t.run_for(1 * SEC);
    EXPECT_FALSE(box_shown(t));
    // Passed on to the BIOS, which keeps it for the enhanced read functions
    // only: the prompt, reading through DOS, never sees it.
    EXPECT_EQ(last_stored_key(t.remote), 0x34F0);
    EXPECT_EQ(t.remote_prompt.extended, 0);
    t.remote_command("GVR R");
    t.remote.keyboard().press("f1");
    t.run_for(500 * MS);
    t.remote.keyboard().press("alt+.");
    EXPECT_TRUE(t.wait_agree(5 * SEC));
    EXPECT_EQ(last_stored_key(t.remote), 0x3B00) << "taken by the module, never stored";
    EXPECT_EQ(t.remote_prompt.extended, 1) << "F1 only";
    t.no_faults();
}

TEST(Edges, NoCornerIndicatorInAGraphicsMode) {
    TwoPcs t;
    t.boot("PROMPT", "GRAPHICS");
    t.run_for(1 * SEC);
    EXPECT_FALSE(t.remote.video().text_mode());
    // The indicator's cell would be bytes 158 and 159 of the screen segment.
    EXPECT_NE(t.remote.mem().rd8(0xB800, 158), 'L');
    EXPECT_NE(t.remote.mem().rd8(0xB800, 159), 0x70);
    t.no_faults();
}

// A session saves and puts back one text screen. In a graphics mode the hot
// key is refused with a beep, and neither the picture nor the line sees
// anything; a text mode of another size opens a session and comes back
// exactly.
TEST(Edges, HotKeyRefusedWithABeepInAGraphicsMode) {
    struct Case {
        const char* program;
        uint8_t mode;
        bool opens;
    };
    for (Case c : {Case{"MODE13", 0x13, false}, Case{"GRAPHICS", 0x04, false}, Case{"MODE1", 0x01, true}}) {
        SCOPED_TRACE(c.program);
        TwoPcs t;
        t.boot("PROMPT", c.program);
        t.run_for(1 * SEC);
        ASSERT_EQ(t.remote.mem().rd8(0x40, 0x49), c.mode);
        for (uint32_t a = 0; a < 0x10000; ++a) t.remote.mem().wr8(0xA0000 + a, uint8_t(a * 7 + a / 320));
        auto picture = [&] {
            std::vector<uint8_t> bytes;
            for (uint32_t a = 0xA0000; a < 0xC0000; ++a)
                if (a != 0xB8000 + 158 && a != 0xB8000 + 159) bytes.push_back(t.remote.mem().rd8(a));  // the indicator
            return bytes;
        };
        const auto before = picture();
        const size_t mark = t.monitor.entries().size();
        const int bells = t.remote.video().bells;
        t.remote.keyboard().press("alt+.");
        t.run_for(2 * SEC);
        const auto sent = t.remote_sent(mark);
        if (c.opens) {
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent[0], gv::LINK_RESET);
            t.remote.keyboard().press("alt+x");
            t.run_for(1 * SEC);
            EXPECT_EQ(t.remote.video().bells, bells);
        } else {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(t.remote.video().bells, bells + 1);
        }
        EXPECT_TRUE(picture() == before);
        EXPECT_NE(last_stored_key(t.remote), 0x34F0) << "the hot key is the module's, never stored";
        t.no_faults();
    }
}

struct RemoteState {
    std::vector<pc::FarPtr> vectors;
    uint8_t pic_mask = 0, mcr = 0, ier = 0;
    bool operator==(const RemoteState&) const = default;
};

RemoteState remote_state(pc::Machine& m) {
    RemoteState s;
    for (int v : {0x09, 0x13, 0x1C, 0x28, 0x0B, 0x62}) s.vectors.push_back(m.vector(uint8_t(v)));
    s.pic_mask = m.pic().imr();
    s.mcr = m.io().peek(0x2FC);
    s.ier = m.io().peek(0x2F9);
    return s;
}

TEST(Edges, TerminateRestoresEverything) {
    TwoPcs t;
    RemoteState before;
    t.before_gvr = [&] { before = remote_state(t.remote); };
    t.boot();
    ASSERT_FALSE(remote_state(t.remote) == before);
    EXPECT_EQ(t.remote.vector(0x62).seg, uint16_t(t.remote.vector(0x1C).seg));
    t.remote_command("GVR T");
    EXPECT_EQ(remote_state(t.remote), before);
    EXPECT_TRUE(t.remote_dos.resident_psps().empty());
    EXPECT_EQ(t.remote_dos.mcb_check(), "");
    t.remote.keyboard().press("alt+.");
    t.run_for(1 * SEC);
    EXPECT_FALSE(box_shown(t));
    EXPECT_EQ(last_stored_key(t.remote), 0x34F0) << "passed on to the BIOS";
    t.no_faults();
}

TEST(Edges, TerminateRefusedWhileAnotherProgramHoldsTheKeyboard) {
    TwoPcs t;
    t.boot();
    t.remote_command("HOOKER");
    t.remote_command("GVR T");
    EXPECT_EQ(t.remote_dos.resident_psps().size(), 2u);  // GVR stays, suspended
    t.remote.keyboard().press("alt+.");
    t.run_for(1 * SEC);
    EXPECT_FALSE(box_shown(t));
    EXPECT_EQ(last_stored_key(t.remote), 0x34F0) << "passed on to the BIOS";
    // Its serial line stays open for the session a later "GVR R" allows.
    EXPECT_EQ(t.remote.bound_name(t.remote.vector(0x0B)), "serial_isr");
    EXPECT_EQ(t.remote.video().char_at(0, 79), 'L');  // the indicator goes on
    t.no_faults();
}

}  // namespace
}  // namespace e2e
