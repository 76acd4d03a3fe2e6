// The program shell: the menu bar and its help boxes, the locked tests, the
// "/B" switch, and every way the program ends, each leaving the PC as it
// found it.
#include <gtest/gtest.h>

#include <functional>

#include "platform/plugs/hayes_modem.h"
#include "platform/plugs/loopback_plug.h"
#include "tests/diag/plugs.h"
#include "tests/diag/vandrel_pc.h"

using namespace diag_test;

namespace {

std::string cp(int c, int n = 1) { return std::string(n, char(c)); }

// The help box's five interior rows (11 to 15, columns 11 to 69), trimmed.
std::vector<std::string> help_rows(const VandrelPc& v) {
    std::vector<std::string> rows;
    for (int r = 11; r <= 15; ++r) {
        std::string s = v.text(r, 11, 59);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased and an empty string is stored.
        s.erase(s.find_last_not_of(' ') + 1);
        rows.push_back(s);
    }
    return rows;
}

// Sets the 8259 mask and the break checking state before the program runs,
// so that putting them back is visible: IRQ4 open, IRQ3 masked, checking on.
void prepare(VandrelPc& v) {
    pc::Machine& m = v.m;
    // Reads the mask back first so that only bits 3 and 4 change: 0xBC, for example, becomes 0xAC.
    // In the 8259 a set bit blocks its line.
    m.out(0x21, uint8_t((m.in(0x21) & ~0x10) | 0x08));
    pc::Regs r;
    // DOS function 33h with AL = 1 sets the break checking flag from DL. start() runs prepare()
    // before its first snapshot, so these values become state_before().
    r.ax = 0x3301;
    r.dl = 1;
    m.int86(0x21, r);
}

}  // namespace

TEST(Shell, MenuBarAndHelpBoxesFollowTheHighlight) {
    FarEnd far;
    VandrelPc v(&far);
    ASSERT_TRUE(v.start_uart_only()) << v.why();

    // The frame is 79 columns wide, so column 80 is left out: 1 + 29 + 13 for the title + 35 + 1 =
    // 79, and on row 3 it is 1 + 77 + 1.
    EXPECT_EQ(v.row(1).substr(0, 79), cp(0xDA) + cp(0xC4, 29) + " The Vandrel " + cp(0xC4, 35) + cp(0xBF));
    EXPECT_EQ(v.text(2, 1, 1), cp(0xB3));
    EXPECT_EQ(v.text(2, 79, 1), cp(0xB3));
    EXPECT_EQ(v.row(3).substr(0, 79), cp(0xC0) + cp(0xC4, 77) + cp(0xD9));
    EXPECT_EQ(v.text(2, 2, 77),
              "Log-in   Regs      Carrier             Manual    Setup     End Program       ");
    EXPECT_EQ(v.highlighted(), "Setup") << "the menu opens on Setup after the start";
    EXPECT_EQ(v.attr(2, 51), 0x70);
    EXPECT_EQ(v.attr(2, 2), 0x1F) << "white on blue";
    EXPECT_EQ(v.attr(2, 31), 0x1F) << "the empty place between Carrier and Manual";

    // From Setup the moves wrap round both ends, End Program to Log-in and back, and skip the
    // empty place at column 31 between Manual and Carrier. They end on Carrier, whose help the
    // next step opens.
    struct { const char* key; const char* item; } moves[] = {
        {"right", "End Program"}, {"right", "Log-in"}, {"left", "End Program"}, {"left", "Setup"},
        {"left", "Manual"}, {"left", "Carrier"}, {"left", "Regs"}, {"right", "Carrier"},
    };
    for (auto& mv : moves) {
        ASSERT_TRUE(v.keys(mv.key)) << v.why();
        EXPECT_EQ(v.highlighted(), mv.item) << "after " << mv.key;
    }

    ASSERT_TRUE(v.keys("down")) << v.why();
    EXPECT_EQ(v.text(10, 10, 1), cp(0xD5));
    EXPECT_EQ(v.text(10, 11, 26), "[  Selection Information ]");
    EXPECT_EQ(v.text(16, 70, 1), cp(0xD9));
    std::vector<std::string> carrier = {
        "                   Carrier Mode Tests",
        "                   ------------------",
        " This tests runs a Smartmodem in an test of the Carrier",
        " Orignate and Answer frequencies. A Smartmodem or a modem",
        " with Manual Carrier selection is required"};
    EXPECT_EQ(help_rows(v), carrier);
    EXPECT_EQ(v.attr(12, 12), 0x1F);

    // The help follows the highlight; the frame is not drawn again.
    v.m.mem().wr8(0xB800, 10 * 160 + 9 * 2, 'Z');  // a mark on the frame's left side
    ASSERT_TRUE(v.keys("right")) << v.why();
    EXPECT_EQ(v.highlighted(), "Manual");
    EXPECT_EQ(help_rows(v)[0], "                 Manual Interactive Tests");
    EXPECT_EQ(help_rows(v)[4], " with an RS-232 loop or to send your own commands.");
    EXPECT_EQ(v.text(11, 10, 1), "Z") << "the frame stays as it was";
    ASSERT_TRUE(v.keys("pgdn")) << v.why();
    EXPECT_EQ(help_rows(v)[0], "                 Manual Interactive Tests");

    ASSERT_TRUE(v.keys("up")) << v.why();
    for (int r = 9; r <= 20; ++r) {
        EXPECT_EQ(v.text(r, 9, 64), std::string(64, ' ')) << "row " << r;
        EXPECT_EQ(v.attr(r, 9) & 0x70, 0) << "black background, row " << r;
    }
    ASSERT_TRUE(v.keys("right")) << v.why();
    EXPECT_EQ(v.highlighted(), "Setup");
    EXPECT_EQ(v.text(10, 10, 1), " ") << "no help once it was closed";

    // "#" redraws the bar with the item last chosen, not the one highlighted.
    ASSERT_TRUE(v.keys("down")) << v.why();
    ASSERT_TRUE(v.keys("left")) << v.why();
    EXPECT_EQ(v.highlighted(), "Manual");
    ASSERT_TRUE(v.keys("shift+3")) << v.why();
    v.run_for(50 * MS);
    EXPECT_EQ(v.highlighted(), "Setup");
    EXPECT_EQ(v.text(10, 10, 1), " ") << "the redraw removes the help box";
}

// Leaves the first set-up by option 2, so the menu opens with no port ready. The three tests that
// need one are then each refused with a single beep and a message, and the menu comes back.
TEST(Shell, TestsAreLockedUntilAPortIsSetUp) {
    FarEnd far;
    VandrelPc v(&far);
    v.start();
    ASSERT_TRUE(v.answer("PRESS ANY KEY TO START TESTING")) << v.why();
    ASSERT_TRUE(v.choose_port(0, 2)) << v.why();  // "Don't set up modem, return to Menu"
    ASSERT_TRUE(v.wait_menu(10 * SEC)) << v.why();
    EXPECT_EQ(v.highlighted(), "Setup");

    // Each refused item becomes the one the menu opens on, and choose() counts from there: Regs is
    // 3 steps left of Setup, then Carrier and Manual are 1 step right each.
    for (const char* item : {"Regs", "Carrier", "Manual"}) {
        int bells = v.m.video().bells;
        ASSERT_TRUE(v.choose(item)) << v.why();
        ASSERT_TRUE(v.wait_text(" You Must SETUP a COMM PORT first....Press any key to continue ", 2 * SEC))
            << v.dump();
        EXPECT_EQ(v.m.video().bells, bells + 1) << item;
        EXPECT_EQ(v.attr(25, 2), 0x70);
        ASSERT_TRUE(v.keys("enter")) << v.why();
        ASSERT_TRUE(v.wait_menu(2 * SEC)) << v.why();
        EXPECT_EQ(v.highlighted(), item) << "the menu opens on the item last chosen";
    }
    EXPECT_EQ(far.received, "") << "no test touched the line";

    // Log-in is always allowed; the menu then opens on it.
    ASSERT_TRUE(v.choose("Log-in")) << v.why();
    ASSERT_TRUE(v.answer("      Return To Main Menu     ", "down")) << v.why();
    ASSERT_TRUE(v.keys("enter")) << v.why();
    ASSERT_TRUE(v.wait_menu(2 * SEC)) << v.why();
    EXPECT_EQ(v.highlighted(), "Log-in");
}

// The run without arguments must stay first, because it supplies the reference screen and the
// count of BIOS writes for the other four. The switch works with either case of the letter, but
// not after another word or with a letter attached.
TEST(Shell, SlashBDrawsTheSameScreenThroughTheVideoBios) {
    struct Run {
        const char* args;
        bool bios;
    } runs[] = {{"", false}, {"/B", true}, {"/b", true}, {"x /B", false}, {"/BX", false}};
    std::array<uint8_t, 4000> reference{};
    int direct_writes = 0;
    for (const Run& run : runs) {
        FarEnd far;
        VandrelPc v(&far);
        int writes = 0;
        pc::FarPtr spy{0x0000, 0xC800};
        // The old vector is read before the spy is put in. The spy passes each call on to it, so
        // the screen is still drawn; read afterwards, it would be the spy's own address and the
        // spy would call itself.
        pc::FarPtr bios10 = v.m.vector(0x10);
        v.m.bind(spy, [&](pc::Regs& r) {
            if (r.ah == 0x09) ++writes;
            v.m.call_as_interrupt(bios10, r, 0x10);
        }, "int 10h spy");
        v.m.set_vector(0x10, spy);
        v.start(run.args);
        ASSERT_TRUE(v.wait_text("PRESS ANY KEY TO START TESTING", 30 * SEC)) << run.args;
        // The awaited text can appear before the last of the drawing; the extra time lets the
        // screen and the count settle before they are compared.
        v.run_for(100 * MS);
        if (run.args[0] == 0) {
            reference = v.m.video().raw();
            direct_writes = writes;
        }
        else
            EXPECT_EQ(v.m.video().raw(), reference) << run.args;
        // Without the switch only the frames' sides go through function 09h;
        // with it, every character does.
        if (run.bios)
            EXPECT_GT(writes, 5 * direct_writes) << run.args;
        else
            EXPECT_EQ(writes, direct_writes) << run.args;
    }
}

// Without a UART the first set-up reports the missing modem and goes back to the menu; choosing
// Setup from there ends the program with 18. snapshot() leaves mcr and ier at 0 both times, so the
// comparison rests on the vectors, the mask and the break checking.
TEST(Shell, SetupWithNoPortEndsWithStatus18) {
    pc::ComPorts::Config none;  // no UART at all
    VandrelPc v(nullptr, none);
    v.start("", [&] { prepare(v); });
    ASSERT_TRUE(v.wait_text("Comm 1 Not Found", 30 * SEC)) << v.dump();
    ASSERT_TRUE(v.answer("PRESS ANY KEY TO START TESTING")) << v.why();
    ASSERT_TRUE(v.wait_text("Sorry...but I cant find a modem to use", 10 * SEC)) << v.dump();
    EXPECT_TRUE(v.shows("Use Login Feature to Manually Log in"));
    ASSERT_TRUE(v.answer("Returning To Menu")) << v.why();
    ASSERT_TRUE(v.wait_menu(5 * SEC)) << v.why();
    ASSERT_TRUE(v.choose("Setup")) << v.why();
    ASSERT_TRUE(v.wait_finished(10 * SEC)) << v.dump();
    EXPECT_EQ(v.exit_code, 18);
    EXPECT_TRUE(v.shows(" Sorry...but I cant find a modem to use"));
    EXPECT_EQ(v.state_after(), v.state_before());
    // Equal states would also pass with checking off in both, so this shows that prepare() took
    // effect and that the flag is still on.
    EXPECT_TRUE(v.state_after().break_checking);
    EXPECT_TRUE(v.m.faults().empty());
}

TEST(Shell, EndProgramPutsThePortTheMaskAndTheVectorsBack) {
    pc::HayesModem modem;
    VandrelPc v(&modem);
    v.start("", [&] { prepare(v); });
    ASSERT_TRUE(v.answer("PRESS ANY KEY TO START TESTING")) << v.why();
    ASSERT_TRUE(v.choose_port(2, 0)) << v.why();
    ASSERT_TRUE(v.answer("Press any key to continue", "enter", 300 * SEC)) << v.why();
    ASSERT_TRUE(v.answer("      PRESS ANY KEY TO CONTINUE", "enter", 300 * SEC)) << v.why();
    ASSERT_TRUE(v.wait_menu()) << v.why();
    // Vector 0Ch belongs to IRQ4 (8 + 4), the line of COM1. Had it never changed, finding the old
    // value at the end would prove nothing.
    EXPECT_NE(v.m.vector(0x0C), v.state_before().vec0c) << "the receive handler is in place";
    ASSERT_TRUE(v.choose("End Program")) << v.why();
    ASSERT_TRUE(v.wait_finished(10 * SEC)) << v.dump();
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_TRUE(v.shows(" Thank you for using the Vandrel"));
    EXPECT_EQ(v.state_after(), v.state_before());
    EXPECT_EQ(v.state_after().pic_mask & 0x18, 0x08) << "IRQ4 open again, IRQ3 still masked";
    EXPECT_EQ(v.state_after().mcr, 0);
    EXPECT_EQ(v.state_after().ier, 0);
    EXPECT_TRUE(v.m.faults().empty());
}

namespace {

// From the start through the first set-up with the modem to the menu.
bool to_menu(VandrelPc& v) {
    return v.answer("PRESS ANY KEY TO START TESTING") && v.choose_port(2, 0) &&
           v.answer("Press any key to continue", "enter", 300 * SEC) &&
           v.answer("      PRESS ANY KEY TO CONTINUE", "enter", 300 * SEC) && v.wait_menu();
}

// From the start to the carrier test's 15 s wait for a carrier.
bool to_carrier_wait(VandrelPc& v) {
    return to_menu(v) && v.choose("Carrier") && v.answer("    Or PRESS ESC to ABORT from this test Now ") &&
           v.answer("  Test Value ? [1-254] :", "enter") &&
           v.wait_text("Modem Setup....waiting for Carrier Detect", 120 * SEC);
}

}  // namespace

TEST(Shell, CtrlBreakEndsCleanlyAtAnyMoment) {
    struct Case {
        const char* name;
        std::function<bool(VandrelPc&)> reach;
    } cases[] = {
        {"before any port was opened",
         [](VandrelPc& v) { return v.wait_text("PRESS ANY KEY TO START TESTING", 30 * SEC); }},
        {"at the menu", to_menu},
        {"while the first set-up talks to the modem", [](VandrelPc& v) {
             return v.answer("PRESS ANY KEY TO START TESTING") && v.choose_port(2, 0) &&
                    v.wait_text("Testing Modem Microprocessor", 60 * SEC);
         }},
        {"during the S-register listing", [](VandrelPc& v) {
             return v.answer("PRESS ANY KEY TO START TESTING") && v.choose_port(2, 0) &&
                    v.answer("Press any key to continue", "enter", 300 * SEC) &&
                    v.wait_text("Carriage Return     Register  3 =", 120 * SEC);
         }},
        {"during a carrier wait", to_carrier_wait},
    };
    for (const Case& c : cases) {
        // The modem is declared before the PC so that it outlives it: the destructor of VandrelPc
        // still unplugs COM1.
        NoCarrierModem modem;
        VandrelPc v(&modem);
        v.start("", [&] { prepare(v); });
        ASSERT_TRUE(c.reach(v)) << c.name << ": " << v.why();
        v.press("ctrl+break");
        ASSERT_TRUE(v.wait_finished(10 * SEC)) << c.name << "\n" << v.dump();
        EXPECT_EQ(v.exit_code, 0) << c.name;
        EXPECT_TRUE(v.shows("Program Aborted..all vectors restored")) << c.name << "\n" << v.dump();
        EXPECT_TRUE(v.shows("[  ABORT PROGRAM  ]")) << c.name;
        EXPECT_EQ(v.state_after(), v.state_before()) << c.name;
        // Bytes still arriving must find no stale handler.
        modem.send_text("\r\nRING\r\n");
        // Eight bytes of ten bits take about 0.27 s at 300 bps, so one second is enough for them
        // even at the lowest speed in the menu.
        v.run_for(1 * SEC);
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(v.m.faults().empty()) << c.name << ": " << v.m.faults().front().message;
    }
}

// Ctrl-C is a key the menus do not list and a pause does not look at; only
// Ctrl-Break ends the program, in each of those places.
TEST(Shell, CtrlCIsAnOrdinaryKeyOnlyCtrlBreakAborts) {
    struct Case {
        const char* name;
        std::function<bool(VandrelPc&)> reach;
        // Text that belongs to the place reached; finding it two seconds after Ctrl-C shows that
        // the program has not moved on. prepare() has turned break checking on, the setting in
        // which DOS looks for Ctrl-C in more of its calls.
        const char* still_shown;
    } cases[] = {
        {"at the main menu", to_menu, "End Program"},
        {"in the port menu", [](VandrelPc& v) {
             return v.answer("PRESS ANY KEY TO START TESTING") && v.wait_text(" Use COMM 1 ");
         }, " Use COMM 1 "},
        {"in the speed menu", [](VandrelPc& v) {
             return v.answer("PRESS ANY KEY TO START TESTING") && v.answer(" Use COMM 1 ") &&
                    v.wait_text("   300 BPS ");
         }, "   300 BPS "},
        {"during the carrier wait's pause", to_carrier_wait, "Modem Setup....waiting for Carrier Detect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoCarrierModem modem;
        VandrelPc v(&modem);
        v.start("", [&] { prepare(v); });
        ASSERT_TRUE(c.reach(v)) << v.why();
        v.press("ctrl+c");
        v.run_for(2 * SEC);
        ASSERT_FALSE(v.finished) << v.dump();
        EXPECT_FALSE(v.shows("[  ABORT PROGRAM  ]"));
        EXPECT_TRUE(v.shows(c.still_shown)) << v.dump();
        // The same place must still answer to Ctrl-Break; without this step a hung program would
        // pass the checks above.
        v.press("ctrl+break");
        ASSERT_TRUE(v.wait_finished(10 * SEC)) << v.dump();
        EXPECT_TRUE(v.shows("Program Aborted..all vectors restored")) << v.dump();
        EXPECT_EQ(v.state_after(), v.state_before());
        EXPECT_TRUE(v.m.faults().empty());
    }
}
