// The manual interactive mode as a user meets it: a terminal on COM1 with
// four local Alt keys.
#include <gtest/gtest.h>

#include "platform/plugs/hayes_modem.h"
#include "platform/plugs/loopback_plug.h"
#include "tests/diag/plugs.h"
#include "tests/diag/vandrel_pc.h"

using namespace diag_test;

namespace {

// The leading blank counts: trimmed() keeps blanks on the left, so comparisons with it also check
// the starting column.
const char* const KEY_LINE =
    " ALT C = Clear Screen  |   ALT R = Registers  | ALT H = Help  |  ALT X = EXIT";

// Rows 2 to 24 with their attributes: the terminal area.
std::string terminal_area(const VandrelPc& v) {
    // Character and attribute alternate over 23 rows of 80 cells, 3680 bytes in all, so a
    // comparison also catches a colour that was not restored.
    std::string s;
    for (int r = 2; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c) {
            s += v.text(r, c, 1);
            s += char(v.attr(r, c));
        }
    return s;
}

// Needs the main menu on the screen. It returns once the heading is up, and can be called again
// after the mode has been left.
bool enter_manual(VandrelPc& v) {
    return v.choose("Manual") && v.wait_text("[ Interactive Mode ]", 10 * SEC);
}

}  // namespace

TEST(Interactive, ModemEchoOnShowsTheCommandAndEchoOffOnlyTheResult) {
    pc::HayesModem modem;
    VandrelPc v(&modem);
    ASSERT_TRUE(v.start_with_modem()) << v.why();
    ASSERT_TRUE(enter_manual(v)) << v.why();
    // The heading is 2 + 20 + 57 = 79 characters long, so column 80 has to be blank.
    std::string header = std::string(2, char(0xCD)) + "[ Interactive Mode ]" + std::string(57, char(0xCD));
    EXPECT_EQ(v.trimmed(1), header);
    EXPECT_EQ(v.trimmed(25), KEY_LINE);

    v.type("AT\r");
    ASSERT_TRUE(v.run_until([&] { return v.trimmed(3) == "OK"; }, 5 * SEC)) << v.dump();
    EXPECT_EQ(v.trimmed(2), "AT");
    // Echo is still on while this command is typed, so it appears on row 4 itself and only the
    // next command goes unseen.
    v.type("ATE0\r");
    ASSERT_TRUE(v.run_until([&] { return v.trimmed(5) == "OK"; }, 5 * SEC)) << v.dump();
    EXPECT_EQ(v.trimmed(4), "ATE0");
    v.type("AT\r");
    ASSERT_TRUE(v.run_until([&] { return v.trimmed(7) == "OK"; }, 5 * SEC)) << v.dump();
    // The modem's answer starts with CR LF, which moves from the empty row 6 to row 7 before OK is
    // written.
    EXPECT_EQ(v.trimmed(6), "") << "no echo of the command";
}

TEST(Interactive, EachKeySendsItsCharacterByteAndAltKeysSendNothing) {
    FarEnd far;
    VandrelPc v(&far);
    ASSERT_TRUE(v.start_uart_only()) << v.why();
    ASSERT_TRUE(enter_manual(v)) << v.why();
    // Drops whatever was sent on the way into the mode, so that the comparison covers the keys
    // below alone.
    far.received.clear();
    for (const char* k : {"enter", "backspace", "esc", "up", "f1", "alt+q", "alt+f1", "a", "shift+a"})
        ASSERT_TRUE(v.keys(k)) << v.why();
    v.run_for(100 * MS);
    // Up and F1 each send a single 0 with no scan code after it, and the two Alt keys add nothing.
    // The length 7 is given because a plain C string would end at the first 0.
    EXPECT_EQ(far.received, std::string("\r\b\x1b\0\0aA", 7));
    EXPECT_TRUE(v.shows("[ Interactive Mode ]"));
}

TEST(Interactive, LoopbackShowsWhatIsTypedAndAltCClearsOnlyTheTerminalArea) {
    pc::LoopbackPlug loop;
    VandrelPc v(&loop);
    ASSERT_TRUE(v.start_uart_only()) << v.why();
    ASSERT_TRUE(enter_manual(v)) << v.why();
    v.type("hello");
    ASSERT_TRUE(v.run_until([&] { return v.trimmed(2) == "hello"; }, 2 * SEC)) << v.dump();
    // What comes back is all there is: the echoed CR and BS move the cursor.
    ASSERT_TRUE(v.keys("enter")) << v.why();
    v.type("J");
    ASSERT_TRUE(v.keys("backspace")) << v.why();
    v.type("j");
    // CR goes back to column 1 without a new line and J replaces h. BS steps back without erasing,
    // then j replaces J.
    ASSERT_TRUE(v.run_until([&] { return v.trimmed(2) == "jello"; }, 2 * SEC)) << v.dump();

    std::string row1 = v.row(1), row25 = v.row(25);
    ASSERT_TRUE(v.keys("alt+c")) << v.why();
    v.run_for(50 * MS);
    for (int r = 2; r <= 24; ++r) EXPECT_EQ(v.trimmed(r), "") << "row " << r;
    EXPECT_EQ(v.row(1), row1);
    EXPECT_EQ(v.row(25), row25);
    v.type("x");
    // Finding x at the start of row 2 shows that clearing also puts the cursor back to the top
    // left of the area.
    ASSERT_TRUE(v.run_until([&] { return v.trimmed(2) == "x"; }, 2 * SEC)) << v.dump();
}

TEST(Interactive, RegisterPanelsAndHelpLeaveTheTerminalAsItWas) {
    FarEnd far;
    VandrelPc v(&far);
    ASSERT_TRUE(v.start_uart_only()) << v.why();
    ASSERT_TRUE(enter_manual(v)) << v.why();
    far.inject("line one\r\nline two\r\n");
    ASSERT_TRUE(v.wait_text("line two", 2 * SEC)) << v.dump();
    // Taken before a panel opens; it holds the two lines received, with the cursor waiting at the
    // start of row 4.
    std::string before = terminal_area(v);
    far.received.clear();

    ASSERT_TRUE(v.keys("alt+r")) << v.why();
    ASSERT_TRUE(v.wait_text("Line Control Register", 2 * SEC)) << v.dump();
    EXPECT_EQ(v.trimmed(25), "                PRESS  ANY  KEY  TO  CONTINUE  INTERACTIVE  MODE");
    EXPECT_TRUE(v.shows("Interrupt Mask"));
    ASSERT_TRUE(v.keys("x")) << v.why();
    v.run_for(50 * MS);
    EXPECT_EQ(terminal_area(v), before);
    EXPECT_EQ(v.trimmed(25), KEY_LINE);
    // The far end has no echo, so a key passed on to the line would show up in received and not on
    // the screen.
    EXPECT_EQ(far.received, "") << "the key that ends the view is not sent";

    ASSERT_TRUE(v.keys("alt+h")) << v.why();
    ASSERT_TRUE(v.wait_text("[  AT Command Mode Information  ]", 2 * SEC)) << v.dump();
    // The top left and bottom right corners of the double frame place the box on rows 4 to 23 and
    // columns 4 to 76.
    EXPECT_EQ(v.text(4, 4, 1), std::string(1, char(0xC9)));
    EXPECT_EQ(v.text(23, 76, 1), std::string(1, char(0xBC)));
    EXPECT_EQ(v.text(5, 5, 63), "   AT Compatible Commands that you can send to your modem from ");
    EXPECT_EQ(v.text(8, 5, 66), "  A   Answer the Phone           M0  Speaker Off                  ");
    EXPECT_EQ(v.text(20, 5, 66), "  I0  Modem ID #                 X1-4 Extended Code Sets          ");
    EXPECT_EQ(v.text(22, 5, 45), "                    PRESS ANY KEY TO CONTINUE");
    EXPECT_EQ(v.attr(8, 10), 0x4F) << "white on red";

    far.inject("late");
    v.run_for(200 * MS);
    EXPECT_FALSE(v.shows("late")) << "nothing is written while the summary is up";
    ASSERT_TRUE(v.keys("enter")) << v.why();
    ASSERT_TRUE(v.wait_text("late", 2 * SEC)) << v.dump();
    // Both earlier lines ended in CR LF, so output resumes in column 1 of row 4. Bytes that arrive
    // under the summary are held back, not lost.
    EXPECT_EQ(v.trimmed(4), "late") << "written where the terminal left off";
    EXPECT_EQ(v.trimmed(2), "line one");
    EXPECT_EQ(v.trimmed(25), KEY_LINE);
    EXPECT_EQ(far.received, "");
}

TEST(Interactive, AltXLeavesAtOnceWithBytesStillQueued) {
    FarEnd far;
    VandrelPc v(&far);
    ASSERT_TRUE(v.start_uart_only()) << v.why();
    ASSERT_TRUE(enter_manual(v)) << v.why();
    ASSERT_TRUE(v.keys("alt+h")) << v.why();
    ASSERT_TRUE(v.wait_text("AT Command Mode Information", 2 * SEC)) << v.dump();
    far.inject("ABC");
    v.run_for(100 * MS);
    // Both keys at once: the one that closes the summary and Alt-X, so that
    // the loop gets a single pass before it leaves.
    v.m.mem().wr8(0x417, v.m.mem().rd8(0x417) | 0x08);
    // The words hold the scan code in the high byte and the character in the low one: Enter, then
    // Alt-X with character 0. They say nothing of the Alt key itself, so bit 3 of the BIOS shift
    // flags at 417h is set by hand beforehand.
    v.m.bios().key_push(0x1C0D);
    v.m.bios().key_push(0x2D00);
    ASSERT_TRUE(v.wait_menu(5 * SEC)) << v.why();
    // Alt has to be released again before the menu is used, or later keys would be read with Alt
    // still marked as held.
    v.m.mem().wr8(0x417, v.m.mem().rd8(0x417) & ~0x08);
    EXPECT_EQ(far.received, "");

    ASSERT_TRUE(enter_manual(v)) << v.why();
    // The single pass between the two keys took A off the queue, so B and C remain and come out on
    // a fresh terminal area.
    ASSERT_TRUE(v.run_until([&] { return v.trimmed(2) == "BC"; }, 2 * SEC))
        << "the two bytes left in the queue come out next time\n" << v.dump();
}

// Ctrl-C is byte 3 to the far end; Ctrl-Break ends the program at once,
// with no byte for it on the line and everything put back.
TEST(Interactive, CtrlBreakAbortsAtOnceAndSendsNothing) {
    FarEnd far;
    VandrelPc v(&far);
    ASSERT_TRUE(v.start_uart_only()) << v.why();
    ASSERT_TRUE(enter_manual(v)) << v.why();
    far.received.clear();
    ASSERT_TRUE(v.keys("ctrl+c")) << v.why();
    v.run_for(100 * MS);
    EXPECT_EQ(far.received, "\x03");
    EXPECT_TRUE(v.shows("[ Interactive Mode ]"));
    v.press("ctrl+break");
    ASSERT_TRUE(v.wait_finished(2 * SEC)) << v.dump();
    // received still holds the 3 from Ctrl-C. The comparison covers the full length of the string,
    // so even one added 0 byte would make it fail.
    EXPECT_EQ(far.received, "\x03") << "no NUL byte for the break";
    EXPECT_TRUE(v.shows("[  ABORT PROGRAM  ]"));
    EXPECT_TRUE(v.shows("Program Aborted..all vectors restored"));
    EXPECT_EQ(v.state_after(), v.state_before());
    EXPECT_TRUE(v.m.faults().empty());
}
