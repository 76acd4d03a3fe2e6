/*
 * Runs the preliminary hardware checks as a user meets them, from the port, speed and option menus
 * to the register view, and compares screens, modem traffic and result codes. In most tests the
 * checks run as a program started on the Rig while the test waits for a text on the screen,
 * presses the next key and finally calls rig.finish. The program writes its results through
 * references into the test's variables, so those are read only after it has finished. Plugs decide
 * the course of a run: a modem of a given speed, a silent one, nothing at all, or a scripted one
 * for odd identification replies.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/plugs/hayes_modem.h"
#include "platform/plugs/loopback_plug.h"
#include "platform/plugs/none.h"
#include "tests/diag/rig.h"
#include "tests/diag/scripted_modem.h"

using namespace diag_test;
using pc::MS;
using pc::SEC;

namespace {


// Each value is the number of Down presses that leads from the first row of the option box to that
// row.
enum Option { MODEM = 0, UART_ONLY = 1, DONT = 2 };

// Answers the port, speed and option menus as a user would.
void choose(Rig& rig, int port_downs, int baud_downs, Option option) {
    // Each box must be on the screen before its keys are pressed, or they could go to the menu
    // before it. A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_TRUE(rig.wait_for(" Use COMM ")) << screen_dump(rig.m);
    for (int i = 0; i < port_downs; ++i) rig.press("down");
    rig.press("enter");
    ASSERT_TRUE(rig.wait_for(" BPS "));
    for (int i = 0; i < baud_downs; ++i) rig.press("down");
    rig.press("enter");
    ASSERT_TRUE(rig.wait_for("Select an Option")) << screen_dump(rig.m);
    for (int i = 0; i < int(option); ++i) rig.press("down");
    rig.press("enter");
}

// These are Down presses from the first row of the speed list, which is 300.
constexpr int B300 = 0, B2400 = 2, B9600 = 4;

struct Outcome {
    std::vector<int> results;
    bool uart_only = false, is_2400 = false, is_fast = false, opened = false;
};

// Runs preliminary_checks `runs` times in one program, then closes the port.
void start_checks(Rig& rig, Outcome& out, int runs = 1) {
    // The call returns while the program is still to run, so the number of runs is copied, but the
    // Outcome is held by reference and must live until the program has ended.
    rig.start([&out, runs](TestVandrel& v) {
        v.windows.screen_save();
        // Results gain one entry per run, while the flags below are copied once and so describe
        // the state after the last run.
        for (int i = 0; i < runs; ++i) out.results.push_back(v.setup.preliminary_checks());
        out.uart_only = v.setup.uart_only_mode;
        out.is_2400 = v.setup.modem_is_2400;
        out.is_fast = v.setup.modem_is_fast;
        out.opened = v.setup.port_was_opened;
        if (v.setup.port_was_opened) v.serial.port_close();
    });
}

// Presses a key at each "press a key" point until the program ends.
void answer_until_done(Rig& rig, pc::Nanos limit = 600 * SEC) {
    // The limit is in emulated time and covers the whole run, not a single prompt.
    pc::Nanos end = rig.m.now() + limit;
    while (!rig.m.entry_done() && rig.m.now() < end) {
        // The search is case-sensitive, so each spelling of the prompt is listed. A row of 0 means
        // the text is not on the screen.
        bool waiting = rig.run_until([&] {
            return row_of(rig.m, "Press any key to continue") || row_of(rig.m, "PRESS ANY KEY TO CONTINUE") ||
                   row_of(rig.m, "PRESS ANY KEY TO RESTART TESTING");
        }, end - rig.m.now());
        if (!waiting) break;
        // The program may still be drawing, or may end by itself, in this half second; hence the
        // second look at entry_done before a key is pressed.
        rig.m.run_for(500 * MS);
        if (rig.m.entry_done()) break;
        rig.press("space");
        // The condition is never true, so this simply runs the machine for 300 ms. It gives the
        // program time to take the key, or the loop could find the same prompt again and press
        // twice.
        rig.run_until([&] { return false; }, 300 * MS);
    }
    rig.finish();
}

TEST(PreliminaryChecks, A2400ModemAnsweringAtOnce) {
    Rig rig;
    rig.plug<pc::HayesModem>(1, pc::ModemConfig{pc::modem_profile_find("2400"), {}});
    // The recorder goes on before the program starts, so that the first command is caught as well.
    SentLines sent;
    sent.attach(rig.uart(1));
    Outcome out;
    start_checks(rig, out);
    choose(rig, 0, B2400, MODEM);
    ASSERT_TRUE(rig.wait_for("Press any key to continue", 60 * SEC)) << screen_dump(rig.m);
    pc::Machine& m = rig.m;
    EXPECT_EQ(text_at(m, 25, 1, 63), "            Setting Port 1 , Port address 3F8 to baud rate 2400");
    EXPECT_EQ(attr_at(m, 25, 1), 0x70);
    // The helper returns a description of what does not match, so an empty string means that every
    // listed row is right.
    EXPECT_EQ(layout_misses(m, {{5, 19, "Preliminary Diagnostic Checks of Hardware"},
                                {6, 19, std::string(41, '-')},
                                {8, 26, "Testing Modem Microprocessor"},
                                {9, 26, std::string(28, '-')},
                                {10, 20, "Modem Microprocessor Command Bus Active"},
                                {11, 18, "Modem ID reports a 2400 bps Modem installed"},
                                {12, 18, "Modem Microprocessor Accepts Setup Commands"},
                                {13, 0, ""},
                                {14, 0, ""},
                                {15, 26, "Modem Microprocessor ON-LINE"},
                                {17, 22, "Modem - UART Status appears correct"},
                                {18, 27, "Press any key to continue"}}),
              "")
        << screen_dump(m);
    EXPECT_FALSE(rig.seen("Software Reset Initiated"));
    EXPECT_FALSE(rig.seen("Trying a Hardware reset"));
    // An empty entry is a bare CR, sent before AT and again before ATI0. In the setup line E1
    // turns echo on, Q0 and V1 ask for result codes as words, and S2=43 makes the plus sign (ASCII
    // 43) the escape character.
    EXPECT_EQ(sent.lines, (std::vector<std::string>{"", "AT", "", "ATI0", "AT E1 F1 Q0 V1 X1 S2=43"}));
    // The first run always goes on to the register view: the panels and
    // the S-register listing.
    rig.press("space");
    // The capitals and leading spaces tell this prompt apart from the "Press any key to continue"
    // answered just before.
    ASSERT_TRUE(rig.wait_for("      PRESS ANY KEY TO CONTINUE", 60 * SEC)) << screen_dump(m);
    EXPECT_EQ(text_at(m, 2, 3, 25), "[ Line Control Register ]");
    EXPECT_EQ(text_at(m, 2, 41, 23), "[ S - Register Values ]");
    rig.press("space");
    rig.finish();
    EXPECT_EQ(out.results, std::vector<int>{0});
    EXPECT_FALSE(out.uart_only);
    EXPECT_TRUE(out.is_2400);
    EXPECT_FALSE(out.is_fast);
    EXPECT_TRUE(out.opened);
    // The work area is as it was before the listing; the box's top rows
    // stand over the menu bar, which the shell draws again.
    EXPECT_EQ(column_of(m, 5, "Preliminary Diagnostic Checks of Hardware"), 19);
    EXPECT_EQ(column_of(m, 15, "Modem Microprocessor ON-LINE"), 26);
    EXPECT_EQ(row_of(m, "Register  1"), 0);
}

TEST(PreliminaryChecks, AFastModemGetsAndMZeroOnlyFrom4800Up) {
    // The modem is the same in both passes, so a difference in the setup line can come only from
    // the chosen speed.
    for (int baud : {B9600, B2400}) {
        SCOPED_TRACE(baud);
        Rig rig;
        rig.plug<pc::HayesModem>(1, pc::ModemConfig{pc::modem_profile_find("9600"), {}});
        SentLines sent;
        sent.attach(rig.uart(1));
        Outcome out;
        start_checks(rig, out);
        choose(rig, 0, baud, MODEM);
        answer_until_done(rig);
        EXPECT_EQ(out.results, std::vector<int>{0});
        EXPECT_TRUE(out.is_fast);
        EXPECT_FALSE(out.is_2400);
        EXPECT_TRUE(rig.seen("Modem reports a 9600 bps Modem installed"));
        EXPECT_TRUE(rig.seen("Modem Microprocessor Accepts Setup Commands"));
        const char* setup = baud == B9600 ? "AT E1 F1 Q0 V1 X1 S2=43 &M0" : "AT E1 F1 Q0 V1 X1 S2=43";
        EXPECT_EQ(sent.count(setup), 1);
        // The shorter line is the beginning of the longer one, so count has to compare whole lines
        // for this to be 0 at 9600.
        EXPECT_EQ(sent.count(baud == B9600 ? "AT E1 F1 Q0 V1 X1 S2=43" : "AT E1 F1 Q0 V1 X1 S2=43 &M0"), 0);
    }
}

TEST(ModemIdentify, FirstMatchingSubstringDecides) {
    struct Case {
        const char* reply;
        const char* message;
        bool is_2400, is_fast;
        int result;
    };
    // The replies hold two candidates on purpose. "1296" and "9612" both give 1200, so 12 is tried
    // before 96 wherever it stands in the text; "14424" gives 2400 and "14496" gives 9600, so 24
    // and 96 are both tried before 144. "ERROR" holds none of them and fails.
    const Case cases[] = {
        {"1296", "Modem ID reports a 1200 bps Modem installed", false, false, 0},
        {"9612", "Modem ID reports a 1200 bps Modem installed", false, false, 0},
        {"240", "Modem ID reports a 2400 bps Modem installed", true, false, 0},
        {"14424", "Modem ID reports a 2400 bps Modem installed", true, false, 0},
        {"960", "Modem reports a 9600 bps Modem installed", false, true, 0},
        {"14496", "Modem reports a 9600 bps Modem installed", false, true, 0},
        {"144", "Modem reports a 9600 /1440 bps Modem installed", false, true, 0},
        {"ERROR", "Modem Microprocessor Command Mode Not Detected", false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Rig rig;
        auto& modem = rig.plug<ScriptedModem>(1);
        // Only ATI0 gets a reply; other lines are answered with the empty default. The modem's
        // echo also reaches the reply text, but "ATI0" contains none of the numbers searched for.
        modem.replies["ATI0"] = std::string("\r\n") + c.reply + "\r\n\r\nOK\r\n";
        // These starting values differ from the expected results or, for the flags, from most of
        // them, so an identification that sets nothing is noticed.
        int result = 9;
        bool is_2400 = true, is_fast = true;
        rig.run([&](TestVandrel& v) {
            v.serial.port_open(2400, 1);
            v.setup.modem_is_2400 = v.setup.modem_is_fast = true;  // cleared by every identification
            result = v.setup.modem_identify();
            is_2400 = v.setup.modem_is_2400;
            is_fast = v.setup.modem_is_fast;
            v.serial.port_close();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(is_2400, c.is_2400);
        EXPECT_EQ(is_fast, c.is_fast);
        // The message is centred, so its leading spaces are cut off before the comparison.
        EXPECT_EQ(row_trimmed(rig.m, 1).substr(row_trimmed(rig.m, 1).find_first_not_of(' ')), c.message);
        if (c.result == -1) {
            EXPECT_NE(column_of(rig.m, 2, "Software Reset Initiated"), 0);
        }
    }
}

TEST(PreliminaryChecks, ASilentModemIsResetThenLeftForUartOnlyMode) {
    Rig rig;
    pc::ModemFaults silent;
    silent.silent = true;
    rig.plug<pc::HayesModem>(1, pc::ModemConfig{nullptr, silent});
    SentLines sent;
    sent.attach(rig.uart(1));
    Outcome out;
    start_checks(rig, out);
    choose(rig, 0, B2400, MODEM);
    answer_until_done(rig);
    // A modem that never answers is not a failure of the checks: they still return 0 and carry on
    // in UART-only mode.
    EXPECT_EQ(out.results, std::vector<int>{0});
    EXPECT_TRUE(out.uart_only);
    // Messages are looked up in the lines collected during the run, since the final screen need
    // not show them all.
    EXPECT_TRUE(rig.seen_in_order({"Testing Modem Microprocessor",
                                   "Modem Microprocessor Command Mode Not Detected",
                                   "Software Reset Initiated",
                                   "No Response...resetting Modem Microprocessor ...attempt #1",
                                   "No Response...resetting Modem Microprocessor ...attempt #2",
                                   "No Response...resetting Modem Microprocessor ...attempt #3",
                                   "Trying a Hardware reset of the Modem Microprocessor",
                                   "Modem Microprocessor Did Not Accept Setup Commands",
                                   "WARNING...This unit does not have a Compatible Modem attached",
                                   "Modem - UART Status appears correct"}))
        << ::testing::PrintToString(rig.lines_seen);
    // One software reset, three hard resets in it, and two more after it.
    int resets = 0;
    // The escape has no CR of its own, so a hard reset is recorded as "+++ATZ"; comparing the last
    // three letters catches this form and a plain "ATZ". The size test comes first because size()
    // - 3 would wrap round on a shorter line.
    for (auto& line : sent.lines) resets += line.size() >= 3 && line.substr(line.size() - 3) == "ATZ";
    EXPECT_EQ(resets, 1 + 3 + 2);
    // The identification is asked for once only; the resets do not lead to a second ATI0.
    EXPECT_EQ(sent.count("ATI0"), 1);
    EXPECT_TRUE(rig.seen("Hardware tests OK")) << "UART-only: the register check, not the listing";
    EXPECT_FALSE(rig.seen("S - Register Values"));
}

TEST(PreliminaryChecks, NothingPluggedInWarnsAndShowsTheModemStatusReport) {
    Rig rig;
    // With nothing plugged in, the modem status report takes the place of the "appears correct"
    // message.
    rig.plug<pc::NonePlug>(1);
    SentLines sent;
    sent.attach(rig.uart(1));
    Outcome out;
    start_checks(rig, out);
    choose(rig, 0, B2400, UART_ONLY);
    ASSERT_TRUE(rig.wait_for("Modem Status Register readings show", 60 * SEC)) << screen_dump(rig.m);
    EXPECT_FALSE(rig.seen("Modem - UART Status appears correct"));
    rig.press("space");
    rig.m.run_for(1 * SEC);
    rig.finish();
    // The report is gone and the work area shows the messages again.
    pc::Machine& m = rig.m;
    EXPECT_EQ(layout_misses(m, {{8, 27, "Testing UART Hardware Only"},
                                {9, 27, std::string(26, '-')},
                                {10, 0, ""},
                                {11, 0, ""},
                                {12, 9, "WARNING...The Modem Device appears to be off or not connected"}}),
              "")
        << screen_dump(m);
    EXPECT_EQ(m.video().bells, 1);
    EXPECT_FALSE(rig.seen("Hardware tests OK"));
    EXPECT_EQ(out.results, std::vector<int>{0});
    EXPECT_TRUE(out.uart_only);
    EXPECT_TRUE(sent.lines.empty()) << "no modem traffic in UART-only mode";
}

TEST(PreliminaryChecks, NoUartAtThePortAddress) {
    Rig rig;
    rig.plug<pc::HayesModem>(1);
    SentLines sent;
    sent.attach(rig.uart(1));
    Outcome out;
    // The word at 0040:0000 is the BIOS table entry for the first serial port, and it has to be
    // changed before the program reads it. The real UART stays at 3F8 with a modem on it, so any
    // traffic there would show up in the recorder.
    rig.m.mem().wr16(0x40, 0, 0x2E8);  // the table names an address with nothing behind it
    start_checks(rig, out);
    choose(rig, 0, B2400, MODEM);
    ASSERT_TRUE(rig.wait_for("PRESS ANY KEY TO RESTART TESTING", 30 * SEC)) << screen_dump(rig.m);
    EXPECT_TRUE(rig.seen("WARNING...This COMM PORT is MODEM STATUS REGISTER IS DEFECTIVE"));
    EXPECT_EQ(text_at(rig.m, 25, 13, 51), "Setting Port 1 , Port address 2E8 to baud rate 2400");
    rig.press("space");
    rig.finish();
    EXPECT_EQ(out.results, std::vector<int>{-1});
    // The port counts as opened although the checks failed, so start_checks still closes it.
    EXPECT_TRUE(out.opened);
    EXPECT_TRUE(sent.lines.empty());
    EXPECT_EQ(sent.current, "");
    EXPECT_FALSE(rig.seen("Testing Modem Microprocessor"));
}

TEST(PreliminaryChecks, DontSetUpTouchesNoPortAndKeepsAnOpenOne) {
    Rig rig;
    rig.plug<pc::HayesModem>(1);
    PortSpy uart_spy(rig.m, 0x3F8, 0x3FF);
    std::vector<int> results;
    uint8_t mcr = 0, ier = 0;
    bool vector_ours = false;
    // The list mixes return values with counts of UART accesses. The expected {-1, 0, 0, -1, 0}
    // reads: declined, no access; set up with result 0; declined again, no further access.
    rig.start([&](TestVandrel& v) {
        v.windows.screen_save();
        results.push_back(v.setup.preliminary_checks());  // "Don't set up" straight away
        results.push_back(int(uart_spy.log.size()));
        results.push_back(v.setup.preliminary_checks());  // set up, UART only
        size_t before = uart_spy.log.size();
        results.push_back(v.setup.preliminary_checks());  // "Don't set up" again
        results.push_back(int(uart_spy.log.size() - before));
        // The registers and the vector must be read before port_close, which clears MCR and IER
        // and puts the old vector back.
        mcr = rig.uart(1).peek(4);
        ier = rig.uart(1).peek(1);
        vector_ours = rig.m.is_bound(rig.m.vector(0x0C));
        v.serial.port_close();
    });
    choose(rig, 0, B2400, DONT);
    ASSERT_TRUE(rig.wait_for(" Use COMM "));  // the next run, over the option box left behind
    choose(rig, 0, B2400, UART_ONLY);
    ASSERT_TRUE(rig.wait_for("Press any key to continue", 30 * SEC));
    // The first key leaves the status messages, and the one after "Hardware tests OK" ends this
    // run so that the third can open its menus.
    rig.press("space");
    ASSERT_TRUE(rig.wait_for("Hardware tests OK", 30 * SEC)) << screen_dump(rig.m);
    rig.press("space");
    choose(rig, 0, B2400, DONT);
    rig.finish();
    EXPECT_EQ(results, (std::vector<int>{-1, 0, 0, -1, 0}));
    EXPECT_EQ(mcr, 0x0B);
    EXPECT_EQ(ier, 0x01);
    EXPECT_TRUE(vector_ours);
}

TEST(PreliminaryChecks, LaterRunsOfferTheRegisterViewOnlyOnSpace) {
    Rig rig;
    rig.plug<pc::HayesModem>(1);
    Outcome out;
    start_checks(rig, out, 3);
    // First run: the register view comes without asking.
    choose(rig, 0, B2400, MODEM);
    ASSERT_TRUE(rig.wait_for("Press any key to continue", 60 * SEC));
    rig.press("space");
    ASSERT_TRUE(rig.wait_for("      PRESS ANY KEY TO CONTINUE", 60 * SEC));
    rig.press("space");
    // Second run: any other key returns.
    choose(rig, 0, B2400, MODEM);
    ASSERT_TRUE(rig.wait_for("To View Registers press Spacebar..any other key returns", 60 * SEC))
        << screen_dump(rig.m);
    // Lines from the first run's register view would otherwise still count, and the check below
    // that no registers were shown could not be trusted.
    rig.forget_lines();
    rig.press("x");
    // The program calls the checks again at once, so the port menu of the third run shows that the
    // second has returned.
    ASSERT_TRUE(rig.wait_for(" Use COMM ", 10 * SEC));
    EXPECT_TRUE(rig.seen_in_order({"Use the REGS function from the main menu to see status",
                                   "Returning to Main Menu...."}));
    EXPECT_FALSE(rig.seen("Ring Count"));
    // Third run: Space shows it.
    choose(rig, 0, B2400, MODEM);
    ASSERT_TRUE(rig.wait_for("To View Registers press Spacebar..any other key returns", 60 * SEC));
    rig.press("space");
    ASSERT_TRUE(rig.wait_for("S - Register Values", 10 * SEC));
    ASSERT_TRUE(rig.wait_for("      PRESS ANY KEY TO CONTINUE", 60 * SEC));
    rig.press("space");
    rig.finish();
    EXPECT_EQ(out.results, (std::vector<int>{0, 0, 0}));
}

TEST(PreliminaryChecks, NoComPortAtAll) {
    Rig rig;
    int result = 0;
    rig.run([&](TestVandrel& v) {
        // Clearing all four entries of the port table inside the program makes sure that the
        // checks find no port when they read it. No key is pressed in this test, so they also have
        // to return without waiting for one.
        for (int n = 1; n <= 4; ++n) v.serial.com_table_set(n, 0);
        result = v.setup.preliminary_checks();
    });
    // This result differs from both the 0 of a finished check and the -1 of a failed or declined
    // one.
    EXPECT_EQ(result, 18);
    EXPECT_EQ(row_trimmed(rig.m, 25), "THE VANDREL 2.2S.........");
    EXPECT_EQ(row_of(rig.m, "Ports"), 0);
}

TEST(PreliminaryChecks, OptionBoxLayoutAndWrapAround) {
    Rig rig;
    rig.plug<pc::HayesModem>(1);
    int result = 0;
    rig.start([&](TestVandrel& v) {
        v.windows.screen_save();
        result = v.setup.preliminary_checks();
    });
    ASSERT_TRUE(rig.wait_for(" Use COMM "));
    rig.press("enter");
    ASSERT_TRUE(rig.wait_for(" BPS "));
    // Up from the first row wraps to the last, 19200, which is why the first option below names
    // that speed.
    rig.press({"up", "enter"});
    ASSERT_TRUE(rig.wait_for("Select an Option"));
    pc::Machine& m = rig.m;
    // In the PC character set 0xD5 is the box's top left corner and 0xCD its double horizontal
    // line.
    EXPECT_EQ(text_at(m, 12, 21, 24), "\xD5[  Select an Option  ]\xCD");
    EXPECT_EQ(text_at(m, 13, 22, 37), " Test Modem / Port 1 to 19200 BPS    ");
    EXPECT_EQ(text_at(m, 14, 22, 37), " Test the UART Hardware Only         ");
    EXPECT_EQ(text_at(m, 15, 22, 37), " Don't set up modem, return to Menu  ");
    // 0x70 is black on light grey, the highlighted row; 0x0F is bright white on black, a row that
    // is not chosen.
    EXPECT_EQ(attr_at(m, 13, 22), 0x70);
    EXPECT_EQ(attr_at(m, 15, 22), 0x0F);
    rig.press("up");  // row 1 -> row 3
    EXPECT_EQ(attr_at(m, 15, 22), 0x70);
    EXPECT_EQ(attr_at(m, 13, 22), 0x0F);
    rig.press("down");  // row 3 -> row 1
    rig.press("down");
    rig.press("down");
    // The three Down presses went from row 3 to row 1, then to row 2 and back to row 3, so the
    // Enter that follows picks "Don't set up" and the result is -1.
    EXPECT_EQ(attr_at(m, 15, 22), 0x70);
    rig.press("enter");
    rig.finish();
    EXPECT_EQ(result, -1);
    EXPECT_NE(row_of(m, "Select an Option"), 0) << "the box stays until the shell redraws";
    EXPECT_FALSE(m.video().cursor_visible());
}

}  // namespace
