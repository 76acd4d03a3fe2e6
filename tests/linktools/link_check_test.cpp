/*
 * Checks hand-written serial conversations, byte by byte, against what the link checker reports,
 * with no machine or port behind them. Talk stamps the bytes with a running time and hands the log
 * to check_link; the tests then read the report's counts, faults, painted screen and cursor, and
 * the echo times worked out from it. The order of the up and down calls is the order on the line,
 * and that order decides which update answers which poll or key. The last two tests cover the
 * choice of view for a log and the log's text form.
 */
#include "tools/link_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/line_log.h"

namespace {

using namespace linktools;

// A conversation seen from the remote PC: up = sent by it, down = received.
struct Talk {
    std::vector<LogByte> log;
    // Time of the latest byte in microseconds. It advances before each byte is logged, by about
    // one ten-bit character at 9600 bps, so the first byte is at 2042.
    int64_t us = 1000;
    Talk& up(std::vector<int> bytes) { return add(bytes, true); }
    Talk& down(std::vector<int> bytes) { return add(bytes, false); }
    // Both directions share one log and one clock, so no two bytes have the same time. Returning
    // the object lets a conversation be written as one chain.
    Talk& add(const std::vector<int>& bytes, bool tx) {
        for (int b : bytes) log.push_back({us += 1042, "pc", 1, tx, uint8_t(b)});
        return *this;
    }
    // The view must name the PC and port that add() writes into the log.
    LinkReport check() const { return check_link(log, LinkView{"pc", 1, true}); }
};

// "abc" at the top left, cursor at row 5, column 10.
const std::vector<int> ABC = {2, 0x25, 0x2A, 0x21, 0x21, 0x21, 0x24, 0x41, 0x1D, 0x61, 0x62, 0x63, 4, 0x30};
// Nothing changed, cursor at row 1, column 1.
const std::vector<int> NOTHING = {2, 33, 33, 29, 4, 27};
// Row 2 became 80 spaces (a run), cursor at row 2, column 1.
const std::vector<int> ROW2 = {2, 34, 33, 39, 43, 36, 38, 65, 29, 14, 36, 38, 32, 4, 123};
// Only cell 0: "x" with attribute 7 (a character and an attribute header).
const std::vector<int> X7 = {2, 33, 33, 33, 33, 33, 34, 65, 33, 34, 33, 34, 66, 29, 120, 7, 4, 100};

// Adds the hold byte (19) and the release byte (20). The update is taken by value, so the shared
// constants stay unchanged.
std::vector<int> framed(std::vector<int> update) {
    update.insert(update.begin(), 19);
    update.push_back(20);
    return update;
}

TEST(LinkCheck, SoundConversationIsAcceptedAndPainted) {
    Talk t;
    t.up({25, 5}).down(framed(ABC));
    // The key's check byte is the XOR of the three bytes before it: 0x61 ^ 0x1E ^ 0x20 = 0x5F.
    t.up({2, 'a', 0x1E, 0x20, 0x5F, 5}).down(framed(X7));
    t.up({5}).down(framed(NOTHING)).up({5}).down(framed(ROW2));
    LinkReport r = t.check();
    EXPECT_TRUE(r.ok()) << r.summary();
    EXPECT_EQ(r.updates.size(), 4u);
    EXPECT_EQ(r.polls, 4);
    EXPECT_EQ(r.resets, 1);
    ASSERT_EQ(r.keys.size(), 1u);
    EXPECT_EQ(r.keys[0].answered_by, 1);
    // The raw bytes stop before the checksum, while the byte count includes it: 13 against 14.
    EXPECT_EQ(r.updates[0].raw, std::vector<uint8_t>(ABC.begin(), ABC.end() - 1));
    EXPECT_EQ(r.updates[0].bytes, int(ABC.size()));
    // "abc" painted after the reset cleared the copy, then cell 0 became x.
    EXPECT_EQ(r.screen_text().substr(0, 4), "xbc\n");
    // Characters and attributes alternate, so byte 1 is the attribute of cell 0; X7's second
    // header has offset 1.
    EXPECT_EQ(r.screen[1], 7);
    // Offsets and lengths are two base-25 digits, each sent with 33 added. ROW2's 39, 43 give 6 *
    // 25 + 10 = 160, the first byte of row 2; 36, 38 give 3 * 25 + 5 = 80 characters, the last at
    // 160 + 2 * 79 = 318.
    EXPECT_EQ(r.screen[160], ' ');
    EXPECT_EQ(r.screen[318], ' ');
    EXPECT_EQ(r.cursor_row, 2);
    EXPECT_EQ(r.cursor_col, 1);
    auto echo = echo_times(r, 9600);
    ASSERT_EQ(echo.size(), 0u);  // "a" never reached the screen: the host painted x
}

TEST(LinkCheck, EchoTimeRunsFromKeyToTheUpdateShowingIt) {
    Talk t;
    t.up({25, 5}).down(framed(NOTHING));
    t.up({2, 'a', 0x1E, 0x20, 0x5F, 5}).down(framed(NOTHING));  // not echoed yet
    t.up({5}).down(framed({2, 33, 34, 33, 33, 33, 34, 65, 29, 'a', 4, 2 ^ 33 ^ 34 ^ 33 ^ 33 ^ 33 ^ 34 ^ 65 ^ 29 ^ 'a' ^ 4}));
    LinkReport r = t.check();
    ASSERT_TRUE(r.ok()) << r.summary();
    auto echo = echo_times(r, 9600);
    ASSERT_EQ(echo.size(), 1u);
    // From the key's start byte to the third update's checksum byte: 5 + 1 +
    // 8 + 1 + 1 + 12 bytes later, at one byte per 1042 us.
    EXPECT_NEAR(echo[0].latency_ms, 27 * 1.042, 0.01);
    // The bound leaves out the empty answer and the second poll: 19 characters of ten bits take
    // 19.8 ms. The measured time spans 28 bytes, hence 27 gaps.
    EXPECT_NEAR(echo[0].bound_ms, (5 + 1 + 1 + 12) * 10000.0 / 9600, 0.01);
}

TEST(LinkCheck, FaultsAreFoundAndTheCheckFindsItsFeetAgain) {
    // The bad bytes follow one sound answer, so the host is already known to be there when they
    // arrive.
    auto with = [](std::vector<int> bad) {
        Talk t;
        t.up({25, 5}).down(framed(NOTHING));
        t.up({5}).down(bad);
        t.up({5}).down(framed(ABC));  // a sound update after the fault
        return t.check();
    };
    // Leaves the old checksum in place, so the XOR from start byte through end byte no longer
    // matches either. For NOTHING that XOR is 2 ^ 33 ^ 33 ^ 29 ^ 4 = 27.
    auto corrupt = [](std::vector<int> u, size_t at, int v) {
        u[at] = v;
        return framed(u);
    };
    // For the stretch off the screen, 0xC1 makes the offset's high digit 160, and 160 * 25 = 4000
    // is one past the last screen byte. The long run asks for 7 characters (33, 40) in a stretch
    // of 3 (33, 36).
    struct Case {
        const char* name;
        std::vector<int> bad;
        const char* says;
    } cases[] = {
        {"flipped data byte", corrupt(ABC, 10, 0x60), "checksum"},
        {"garbage instead of a hold", {0x41, 0x42}, "outside an update"},
        {"row byte out of range", corrupt(ABC, 1, 0x7F), "cursor row"},
        {"header type", corrupt(ABC, 7, 'C'), "header type"},
        {"stretch off the screen", corrupt(ABC, 3, 0xC1), "leaves the screen"},
        {"end byte too early", framed({2, 33, 33, 33, 33, 33, 36, 65, 29, 'a', 4, 0}), "end byte after 1 of 3"},
        {"run beyond its stretch", framed({2, 33, 33, 33, 33, 33, 36, 65, 29, 14, 33, 40, 'a', 4, 0}), "beyond its stretch"},
        {"missing release", [] { auto u = ABC; u.insert(u.begin(), 19); return u; }(), "release byte belongs"},
    };
    for (const auto& c : cases) {
        LinkReport r = with(c.bad);
        ASSERT_FALSE(r.ok()) << c.name;
        // One bad byte can break several rules, so it is enough that one fault has the expected
        // text.
        bool named = std::any_of(r.faults.begin(), r.faults.end(),
                                 [&](const Fault& f) { return f.what.find(c.says) != std::string::npos; });
        EXPECT_TRUE(named) << c.name << ": " << r.summary();
        // The last update is found and painted all the same.
        EXPECT_TRUE(r.updates.back().checksum_ok) << c.name;
        EXPECT_EQ(r.screen_text().substr(0, 4), "abc\n") << c.name;
    }
}

TEST(LinkCheck, AnsweringIsChecked) {
    // The last case splits NOTHING around a poll. That poll is still open when the log ends, which
    // must not add a second fault.
    struct Case {
        const char* name;
        Talk talk;
        const char* says;
        Fault::Kind kind = Fault::timing;
    } cases[] = {
        {"key never answered", Talk().up({25, 5}).down(framed(NOTHING)).up({2, 'a', 0x1E, 0x20, 0x5F}), "never answered by an update"},
        {"bad key check byte", Talk().up({5}).down(framed(NOTHING)).up({2, 'a', 0x1E, 0x20, 0x50, 5}).down(framed(NOTHING)), "check byte", Fault::form},
        {"update nobody polled for", Talk().up({25}).down(framed(NOTHING)), "nobody polled"},
        {"poll lost, polled again", Talk().up({5}).down(framed(NOTHING)).up({5, 5}).down(framed(NOTHING)), "poll never answered"},
        {"stray remote byte", Talk().up({0x41, 5}).down(framed(NOTHING)), "no byte of the protocol", Fault::form},
        {"poll while the host holds", Talk().up({5}).down({19, 2, 33}).up({5}).down({33, 29, 4, 27, 20}), "while the host held"},
    };
    for (auto& c : cases) {
        LinkReport r = c.talk.check();
        // Exactly one fault is allowed here, so a knock-on report fails the case as well.
        ASSERT_EQ(r.faults.size(), 1u) << c.name << ": " << r.summary();
        EXPECT_NE(r.faults[0].what.find(c.says), std::string::npos) << c.name << ": " << r.summary();
        EXPECT_EQ(r.faults[0].kind, c.kind) << c.name;
    }
    // Polls before the host first answered went to nobody: no fault either.
    LinkReport early = Talk().up({25, 5, 5, 5}).down(framed(NOTHING)).check();
    EXPECT_TRUE(early.ok()) << early.summary();
    // The update answers the last of the three polls, which leaves two.
    EXPECT_EQ(early.polls_before_host, 2);
    // A poll or an update still on its way when the log ends is no fault.
    LinkReport r = Talk().up({25, 5}).down({19, 2, 33}).check();
    EXPECT_TRUE(r.ok()) << r.summary();
    EXPECT_TRUE(r.update_cut_at_end);
    EXPECT_TRUE(Talk().up({5}).check().poll_pending_at_end);
}

// With one PC, direction decides: sending a reset (25) or receiving a hold (19) makes it the
// remote, receiving a reset makes it the host. Byte 65 settles nothing, nor do two PCs that both
// send resets.
TEST(LinkCheck, ViewFollowsTheLog) {
    auto log = [](std::vector<LogByte> v) { return v; };
    struct Case {
        const char* name;
        std::vector<LogByte> log;
        std::optional<LinkView> view;
    } cases[] = {
        {"pcsim pair", log({{1, "host", 1, false, 25}, {2, "remote", 2, true, 25}}), LinkView{"remote", 2, true}},
        {"host only", log({{1, "host", 1, false, 25}}), LinkView{"host", 1, false}},
        {"one PC receiving a hold", log({{1, "pc", 1, false, 19}, {2, "pc", 1, true, 5}}), LinkView{"pc", 1, true}},
        {"one PC receiving polls", log({{1, "pc", 1, false, 25}}), LinkView{"pc", 1, false}},
        {"one PC sending resets", log({{1, "relay", 1, true, 25}}), LinkView{"relay", 1, true}},
        {"nothing to go on", log({{1, "pc", 1, true, 65}}), std::nullopt},
        {"two unnamed PCs", log({{1, "a", 1, true, 25}, {1, "b", 1, true, 25}}), std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = default_view(c.log);
        // Once both sides agree on having a view, the skip below also protects the reads of the
        // expected one.
        ASSERT_EQ(v.has_value(), c.view.has_value()) << c.name;
        if (!v) continue;
        EXPECT_EQ(v->pc, c.view->pc) << c.name;
        EXPECT_EQ(v->com, c.view->com) << c.name;
        EXPECT_EQ(v->pc_is_remote, c.view->pc_is_remote) << c.name;
    }
}

TEST(LineLog, ReadsWhatItWritesAndNamesABadLine) {
    std::vector<LogByte> bytes = {{20330, "remote", 1, true, 0x19}, {21372, "host", 2, false, 0xFF}};
    std::string text;
    for (const auto& b : bytes) text += pc::line_log_entry(b.us, b.pc, b.com, b.tx, b.byte) + "\n";
    EXPECT_EQ(text, "20330 remote COM1 tx 19\n21372 host COM2 rx FF\n");
    std::istringstream in(text);
    auto back = read_line_log(in);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].pc, "host");
    EXPECT_EQ(back[1].com, 2);
    EXPECT_FALSE(back[1].tx);
    EXPECT_EQ(back[1].byte, 0xFF);
    // A last line without its newline may still be being written, so it is left out rather than
    // rejected.
    std::istringstream growing("1 pc COM1 tx 05\n2 pc CO");
    EXPECT_EQ(read_line_log(growing).size(), 1u);
    for (const char* bad : {"12 pc COM1 tx 1", "12 pc COM9 tx 10", "12 pc COM1 up 10", "x pc COM1 tx 10",
                            "12 pc COM1 tx 10 more", "12 pc COM1 tx G0"}) {
        std::istringstream b(std::string("1 pc COM1 tx 05\n") + bad + "\n");
        try {
            read_line_log(b);
            ADD_FAILURE() << bad;
        } catch (const LogError& e) {
            EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << bad;
        }
    }
}

}  // namespace
