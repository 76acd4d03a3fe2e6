// The remote session against a scripted host: what goes out on the line,
// when, and what the user sees.
#include <random>

#include "tests/remote/scripted_host.h"

namespace gvr::test {
namespace {

using pc::MS;
using pc::SEC;
using Bytes = std::vector<uint8_t>;

const pc::Nanos TICK = pc::Pit::tick_time(1);

Bytes answer_with(const Bytes& update, bool hold = true, bool release = true) {
    Bytes a;
    a.reserve(update.size() + 2);
    if (hold) a.push_back(gv::LINK_HOLD);
    for (uint8_t b : update) a.push_back(b);
    if (release) a.push_back(gv::LINK_RELEASE);
    return a;
}

// An update putting `text` at the start of row 1 and the cursor after it.
Bytes text_update(const std::string& text) {
    gv::Pair len = gv::encode_pair(uint16_t(text.size()));
    Bytes b{33, uint8_t(33 + text.size()), 33, 33, len.first, len.second, 'A', 29};
    for (char ch : text) b.push_back(uint8_t(ch));
    return update_message(b);
}

std::string row_text(ForegroundPc& pc, int row, int cols) { return pc.m.video().row_text(row).substr(0, cols); }

TEST(Session, OpeningPaintingAndClosing) {
    ForegroundPc pc;
    pc.m.run_for(3 * SEC);  // a tick count well past the poll interval
    // The user's screen before the session.
    pc::Regs r;
    for (uint16_t off = 0; off < SCREEN_BYTES; off += 2) {
        pc.m.mem().wr8(0xB800, off, uint8_t('0' + off % 40));
        pc.m.mem().wr8(0xB800, uint16_t(off + 1), uint8_t(off % 7 + 1));
    }
    pc.m.mem().wr16(0x40, 0x50, 0x0C05);  // cursor row 13, column 6 (0-based 12, 5)
    auto user_screen = pc.m.video().raw();
    pc.host.answer = [](int) { return answer_with(text_update("HOST")); };
    pc.host.answer_delay = 300 * MS;  // leaves the box in view for a while
    pc.start({"0", "2", "9600", "N", "8", "1", "2"});
    pc.run_for(50 * MS);
    EXPECT_TRUE(pc.m.video().contains("GV REMOTE MODULE LOADED"));
    EXPECT_TRUE(pc.m.video().contains("GALVORIN - REMOTE ACCESS MODULE"));
    EXPECT_TRUE(pc.m.video().contains("Requesting session update..."));
    EXPECT_EQ(pc.m.video().attr_at(8, 20), 0x70);
    ASSERT_EQ(pc.host.resets.size(), 1u);
    // The poll follows two ticks after the opening.
    pc.run_for(3 * TICK);
    ASSERT_EQ(pc.host.polls.size(), 1u);
    EXPECT_GT(pc.host.polls[0] - pc.host.resets[0], TICK);
    pc.run_for(400 * MS);
    // The first update clears everything, box included, and paints.
    EXPECT_EQ(row_text(pc, 0, 6), "HOST  ");
    EXPECT_FALSE(pc.m.video().contains("GALVORIN"));
    EXPECT_EQ(pc.m.video().char_at(24, 79), ' ');
    EXPECT_EQ(pc.m.video().attr_at(24, 79), 0x07);
    EXPECT_EQ(pc.m.video().cursor_row(), 0);
    EXPECT_EQ(pc.m.video().cursor_col(), 4);

    pc.m.keyboard().press("alt+x");
    pc.run_for(200 * MS);
    ASSERT_TRUE(pc.ended());
    // The user's screen as it was when the session opened: with the start-up
    // message on row 18.
    auto now = pc.m.video().raw();
    for (int row = 0; row < 25; ++row) {
        if (row == 17) continue;
        for (int b = 0; b < 160; ++b) ASSERT_EQ(now[row * 160 + b], user_screen[row * 160 + b]) << row << " " << b;
    }
    EXPECT_TRUE(pc.m.video().row_text(17).starts_with("\u2502 GV REMOTE MODULE LOADED \u2502"));
    EXPECT_EQ(pc.m.video().cursor_row(), 12);
    EXPECT_EQ(pc.m.video().cursor_col(), 5);
    EXPECT_TRUE(pc.host.keys.empty());  // ALT-X is never sent
    EXPECT_TRUE(pc.m.faults().empty());
}

TEST(Session, KeysGoOutAtOnceWithAPollBehindThem) {
    ForegroundPc pc;
    pc.m.run_for(3 * SEC);
    pc.start({"0", "2", "9600", "N", "8", "1", "18"});
    pc.run_for(2 * SEC);
    size_t polls = pc.host.polls.size();
    pc.m.keyboard().type_text("a");
    pc.m.keyboard().press("f1");
    pc.run_for(100 * MS);
    ASSERT_EQ(pc.host.keys.size(), 2u);
    EXPECT_EQ(pc.host.keys[0].c, 'a');
    EXPECT_EQ(pc.host.keys[0].s, 0x1E);
    EXPECT_EQ(pc.host.keys[1].c, 0);
    EXPECT_EQ(pc.host.keys[1].s, 0x3B);
    // Each key brings a poll straight after it, long before the interval.
    EXPECT_EQ(pc.host.polls.size(), polls + 2);
    EXPECT_LT(pc.host.polls.back() - pc.host.keys[1].at, 5 * MS);
    pc.m.keyboard().press("alt+x");
    pc.run_for(100 * MS);
    EXPECT_TRUE(pc.ended());
}

TEST(Session, KeysDuringAHoldWaitForTheReleaseInOrder) {
    ForegroundPc pc;
    pc.m.run_for(3 * SEC);
    // The host holds for a second before its update and release.
    pc.host.answer = [](int) { return Bytes{gv::LINK_HOLD}; };
    pc.start({"0", "2", "9600", "N", "8", "1", "1"});
    pc.run_for(500 * MS);
    ASSERT_EQ(pc.host.polls.size(), 1u);
    pc.m.keyboard().type_text("xyz1");
    pc.m.keyboard().press("shift+a");
    pc.m.keyboard().press("ctrl+b");
    pc.run_for(500 * MS);
    EXPECT_TRUE(pc.host.keys.empty());
    pc::Nanos release_at = pc.m.now() + 2 * ScriptedUart::CHAR_TIME;
    pc.uart.deliver(answer_with(update_message({33, 33, 29}), false, true), pc.m.now());
    pc.run_for(100 * MS);
    EXPECT_EQ(pc.host.typed(), std::string("xyz1A\x02"));
    EXPECT_TRUE(pc.host.bad_packets.empty());
    for (auto& k : pc.host.keys) EXPECT_GE(k.at, release_at);
    // A poll follows the released keys at once, to bring their effect back.
    ASSERT_EQ(pc.host.polls.size(), 2u);
    EXPECT_LT(pc.host.polls[1] - pc.host.keys.back().at, 3 * ScriptedUart::CHAR_TIME);
    EXPECT_EQ(pc.host.keys[3].s, 0x02);  // the 1 key's make code
    EXPECT_EQ(pc.host.keys[4].f & 0x02, 0x02);  // left Shift held
    pc.m.keyboard().press("alt+x");
    pc.run_for(100 * MS);
    EXPECT_TRUE(pc.ended());
}

TEST(Session, SixteenthKeyIsRefusedWithABeep) {
    ForegroundPc pc;
    pc.m.run_for(3 * SEC);
    pc.host.answer = [](int) { return Bytes{gv::LINK_HOLD}; };
    pc.start({"0", "2", "9600", "N", "8", "1", "1"});
    pc.run_for(300 * MS);
    pc.m.keyboard().type_text("abcdefghijklmnop");  // 16 keys
    pc.run_for(800 * MS);
    EXPECT_EQ(pc.m.video().bells, 1);
    EXPECT_EQ(pc.gvr->link.key_queue_count, 15);
    pc.uart.deliver({gv::LINK_RELEASE}, pc.m.now());
    pc.run_for(100 * MS);
    EXPECT_EQ(pc.host.typed(), "abcdefghijklmno");
    pc.m.keyboard().press("alt+x");
    pc.run_for(100 * MS);
    EXPECT_TRUE(pc.ended());
}

TEST(Session, CtrlRStartsOverAndIsNeverSent) {
    ForegroundPc pc;
    pc.m.run_for(3 * SEC);
    pc.host.answer = [](int n) { return n == 0 ? Bytes{gv::LINK_HOLD} : answer_with(text_update("AGAIN")); };
    pc.start({"0", "2", "9600", "N", "8", "1", "1"});
    pc.run_for(300 * MS);
    pc.m.keyboard().type_text("qq");  // queued behind the hold, then dropped
    pc.run_for(100 * MS);
    EXPECT_EQ(pc.gvr->link.key_queue_count, 2);
    pc.m.keyboard().press("ctrl+r");
    pc.run_for(500 * MS);
    EXPECT_EQ(pc.host.resets.size(), 2u);
    EXPECT_GE(pc.host.polls.size(), 2u);
    EXPECT_TRUE(pc.host.keys.empty());
    EXPECT_EQ(pc.gvr->link.key_queue_count, 0);
    EXPECT_EQ(row_text(pc, 0, 6), "AGAIN ");
    pc.m.keyboard().press("alt+x");
    pc.run_for(100 * MS);
    EXPECT_TRUE(pc.ended());
    EXPECT_TRUE(pc.host.keys.empty());
}

// Ctrl-Break leaves the BIOS's break mark, a key of 0000h, in the buffer.
// Sent on, its 00h would take the next key with it on the host; it is not
// sent, and every key around it arrives as typed.
TEST(Session, CtrlBreakMarkIsNeverSent) {
    ForegroundPc pc;
    pc.m.run_for(3 * SEC);
    pc.host.answer = [](int) { return answer_with(update_message({33, 33, 29})); };
    pc.start({"0", "2", "9600", "N", "8", "1", "1"});
    pc.run_for(500 * MS);
    pc.m.keyboard().type_text("ab");
    pc.run_for(300 * MS);
    pc.m.keyboard().press("ctrl+break");
    pc.run_for(300 * MS);
    pc.m.keyboard().type_text("cd");
    pc.run_for(300 * MS);
    EXPECT_EQ(pc.host.typed(), "abcd");
    for (auto& k : pc.host.keys) EXPECT_FALSE(k.c == 0 && k.s == 0) << "a 0000h key went out";
    EXPECT_TRUE(pc.host.bad_packets.empty());
    pc.m.keyboard().press("alt+x");
    pc.run_for(100 * MS);
    EXPECT_TRUE(pc.ended());
}

TEST(Session, PollIntervals) {
    struct Case {
        const char* interval;
        size_t min_polls, max_polls;
    };
    // Over 2 seconds: 0 polls as fast as the updates come back; 18 about
    // once a second; a negative interval (read as a huge unsigned one) never.
    for (Case c : {Case{"0", 100, 100000}, Case{"18", 2, 3}, Case{"-1", 0, 0}}) {
        SCOPED_TRACE(c.interval);
        ForegroundPc pc;
        pc.m.run_for(3 * SEC);
        pc.start({"0", "2", "9600", "N", "8", "1", c.interval});
        pc.run_for(2 * SEC);
        EXPECT_GE(pc.host.polls.size(), c.min_polls);
        EXPECT_LE(pc.host.polls.size(), c.max_polls);
        EXPECT_EQ(pc.host.resets.size(), 1u);
        pc.m.keyboard().press("alt+x");
        pc.run_for(100 * MS);
        EXPECT_TRUE(pc.ended());
    }
}

TEST(Session, LineFaultsRecoverWithoutTheUser) {
    struct Case {
        const char* name;
        Bytes faulty;  // the answer to the second poll
    };
    const Bytes good = update_message({33, 33, 33, 33, 33, 34, 'A', 29, 'G'});
    // Copies of the good update with one byte spoilt or left out.
    auto without = [&](size_t i) {
        Bytes b;
        for (size_t k = 0; k < good.size(); ++k)
            if (k != i) b.push_back(good[k]);
        return b;
    };
    Bytes wrong_sum = without(good.size());
    wrong_sum[good.size() - 1] = uint8_t(wrong_sum[good.size() - 1] ^ 0x40);
    Bytes no_end = without(good.size() - 2);
    Bytes no_start = without(0);
    const std::vector<Case> cases = {
        {"wrong checksum", answer_with(wrong_sum)},
        {"lost release byte", answer_with(good, true, false)},
        {"lost end byte", answer_with(no_end)},
        {"lost start byte", answer_with(no_start)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForegroundPc pc;
        pc.m.run_for(3 * SEC);
        pc.host.answer = [&](int n) {
            if (n == 0) return answer_with(text_update("ONE"));
            if (n == 1) return c.faulty;
            return answer_with(text_update("TWO"));
        };
        pc.start({"0", "2", "9600", "N", "8", "1", "9"});
        pc.run_for(1200 * MS);
        ASSERT_GE(pc.host.polls.size(), 2u);
        pc.m.keyboard().type_text("k");  // sent at once or queued, never twice
        pc.run_for(4 * SEC);
        // A reset request followed the fault, and the next update repainted
        // the whole screen.
        EXPECT_EQ(pc.host.resets.size(), 2u);
        EXPECT_EQ(row_text(pc, 0, 4), "TWO ");
        EXPECT_EQ(pc.m.video().char_at(0, 4), ' ');
        EXPECT_EQ(pc.host.typed(), "k");
        pc.m.keyboard().press("alt+x");
        pc.run_for(100 * MS);
        EXPECT_TRUE(pc.ended());
        EXPECT_TRUE(pc.m.faults().empty());
    }
}

TEST(Session, GarbageAnswersNeverStopTheSession) {
    ForegroundPc pc;
    pc.m.run_for(3 * SEC);
    std::mt19937 rng(77);
    // Every answer is noise, with the protocol's own bytes in it often, and
    // now and then a checked update made of noise.
    pc.host.answer = [&](int) {
        static const uint8_t meaningful[] = {2, 4, 14, 19, 20, 29, 33, 57, 65, 66, 192, 247};
        Bytes a(rng() % 300);
        for (auto& b : a) b = rng() % 3 ? uint8_t(rng()) : meaningful[rng() % sizeof meaningful];
        if (rng() % 4 == 0) {
            Bytes body;
            for (int i = int(rng() % 200); i > 0; --i) body.push_back(uint8_t(rng() % 250 + 5));
            return answer_with(update_message(body));
        }
        return a;
    };
    std::vector<uint8_t> before;
    for (uint32_t a = 0xB8000 + SCREEN_BYTES; a < 0xC0000; ++a) before.push_back(pc.m.mem().rd8(a));
    pc.start({"0", "2", "9600", "N", "8", "1", "0"});
    for (int i = 0; i < 40; ++i) {
        pc.m.keyboard().type_text("z");
        pc.run_for(500 * MS);
    }
    EXPECT_GT(pc.host.polls.size(), 20u);
    pc.m.keyboard().press("alt+x");
    pc.run_for(3 * SEC);
    EXPECT_TRUE(pc.ended());
    std::vector<uint8_t> after;
    for (uint32_t a = 0xB8000 + SCREEN_BYTES; a < 0xC0000; ++a) after.push_back(pc.m.mem().rd8(a));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(pc.m.faults().empty());
    // No key went out twice (each 'z' at most once).
    EXPECT_LE(pc.host.keys.size(), 40u);
}

}  // namespace
}  // namespace gvr::test

namespace gvr::test {
namespace {

// Every cell of the screen, `ch` on grey.
Bytes whole_screen_update(char ch) {
    gv::Pair n = gv::encode_pair(2000);
    return update_message({33, 33, 33, 33, n.first, n.second, 'A', 29, 14, n.first, n.second, uint8_t(ch)});
}

// A spoilt line no longer clears what is shown, and asks for a new picture
// at most every 2 s, twice as long each time the pictures keep failing.
TEST(Session, PacedRepairOverTheShownPicture) {
    ForegroundPc pc;
    pc.m.run_for(3 * SEC);
    bool line_bad = false;
    Bytes spoilt = whole_screen_update('y');
    spoilt[7] = '?';  // the header's type: the update does not hold together
    pc.host.answer = [&](int n) {
        if (n == 0 || !line_bad) return answer_with(whole_screen_update('x'));
        return answer_with(spoilt);
    };
    pc.start({"0", "2", "9600", "N", "8", "1", "2"});
    pc.run_for(3 * SEC);
    ASSERT_EQ(pc.host.resets.size(), 1u);  // the opening's
    EXPECT_EQ(row_text(pc, 12, 3), "xxx");

    line_bad = true;
    pc.m.keyboard().type_text("q");
    pc.run_for(62 * SEC);
    // Requests 2, 4, 8, 16 and then 30 s apart, the first one at once.
    std::vector<double> gaps;
    for (size_t i = 1; i < pc.host.resets.size(); ++i)
        gaps.push_back(double(pc.host.resets[i] - pc.host.resets[i - 1]) / SEC);
    ASSERT_EQ(gaps.size(), 6u);
    EXPECT_LT(gaps[0], 4);  // set off by the first spoilt update after the opening
    for (size_t i = 1; i < gaps.size(); ++i) EXPECT_NEAR(gaps[i], std::min(2.0 * (1 << (i - 1)), 30.0), 0.3) << i;
    // Nothing was cleared or painted over meanwhile, and the key went out once.
    EXPECT_EQ(row_text(pc, 12, 3), "xxx");
    EXPECT_EQ(pc.host.typed(), "q");

    // A whole good picture ends the repair, the one still due with it; the
    // next fault asks at once, the one after 2 s later.
    line_bad = false;
    pc.run_for(31 * SEC);
    size_t before = pc.host.resets.size();
    line_bad = true;
    pc.run_for(3 * SEC);
    line_bad = false;
    pc.run_for(5 * SEC);
    ASSERT_EQ(pc.host.resets.size(), before + 2);
    EXPECT_NEAR(double(pc.host.resets[before + 1] - pc.host.resets[before]) / SEC, 2.0, 0.3);
    EXPECT_EQ(row_text(pc, 12, 3), "xxx");
    pc.m.keyboard().press("alt+x");
    pc.run_for(100 * MS);
    EXPECT_TRUE(pc.ended());
    EXPECT_TRUE(pc.m.faults().empty());
}

// A spoilt update that still holds together is painted (a wrong value
// instead of a stale stretch); one that does not is dropped; one that
// carried no cell asks for nothing.
TEST(Session, SpoiltUpdatesPaintedOnlyWhenTheyHoldTogether) {
    auto spoil = [](Bytes u, size_t at, uint8_t v) {
        u[at] = v;
        return u;
    };
    const Bytes hello = text_update("HELLO");  // 2 r c o o l l A 29 H E L L O 4 sum
    struct Case {
        const char* name;
        Bytes update;
        const char* row;
        size_t resets;
    } cases[] = {
        {"a character", spoil(hello, 10, 'U'), "HULLO", 2},
        {"the checksum", spoil(hello, 15, uint8_t(hello[15] ^ 1)), "HELLO", 2},
        {"a header's length", spoil(hello, 6, 40), "-----", 2},
        {"the header's offset out of the screen", spoil(hello, 3, 250), "-----", 2},
        {"a character into an end byte", spoil(hello, 11, 4), "-----", 2},
        {"an empty update's cursor", update_message({34, 40, 29}, 1), "-----", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForegroundPc pc;
        pc.m.run_for(3 * SEC);
        pc.host.answer = [&](int n) {
            if (n == 0) return answer_with(text_update("-----"));
            if (n == 1) return answer_with(c.update);
            return answer_with(update_message({33, 33, 29}));
        };
        pc.start({"0", "2", "9600", "N", "8", "1", "2"});
        pc.run_for(3 * SEC);
        EXPECT_EQ(row_text(pc, 0, 5), c.row);
        EXPECT_EQ(pc.host.resets.size(), c.resets);
        pc.m.keyboard().press("alt+x");
        pc.run_for(100 * MS);
        EXPECT_TRUE(pc.m.faults().empty());
    }
}

}  // namespace
}  // namespace gvr::test
