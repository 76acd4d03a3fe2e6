/*
 * Checks the S-register listing and the single-register query against simulated modems on COM1.
 * The listing tests share a holder that opens the port, sets the echo flag and starts the listing;
 * the test then reads the screen, presses a key and finishes the run. The time taken and the final
 * echo flag are valid only after that finish. One kind of modem keeps registers of its own and can
 * be given faults; the other has its replies scripted by command.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/plugs/hayes_modem.h"
#include "tests/diag/rig.h"
#include "tests/diag/scripted_modem.h"

using namespace diag_test;
using pc::MS;
using pc::SEC;

namespace {


std::string listing_line(int n, int value) {
    static const char* const names[18] = {
        "Answer on Ring      ", "Ring Count          ", "Escape Character    ",
        "Carriage Return     ", "Line Feed Char      ", "Backspace Char      ",
        "Wait For Dial Tone  ", "Wait For Carrier    ", "Pause for Comma     ",
        "Carrier Detect Time ", "Carrier Loss/Hangup ", "Touch Tone Timing   ",
        "Escape Guard Time   ", "Bit Mapped #1       ", "Bit Mapped #2       ",
        "Bit Mapped #3       ", "Self Test           ", "Bit Mapped #4       "};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%sRegister %2d = %3d", names[n], n, value);
    return buf;
}


struct Listing {
    Rig rig;
    pc::Nanos took = 0;
    int16_t echo_after = -1;
    // Runs the listing on an open port and leaves it waiting for its key.
    void start(int16_t echo_is_off = 0) {
        // The lambda runs later, as rig steps the machine, and holds this, so the object must stay
        // in place until the program ends. echo_is_off is captured by value because the argument
        // is gone by then.
        rig.start([this, echo_is_off](TestVandrel& v) {
            v.serial.port_open(2400, 1);
            v.s_registers.echo_is_off = echo_is_off;
            pc::Nanos t0 = rig.m.now();
            v.s_registers.s_register_listing();
            // Includes the wait for the key, because the listing returns only after it.
            took = rig.m.now() - t0;
            echo_after = v.s_registers.echo_is_off;
        });
    }
    bool wait_prompt() { return rig.wait_for("      PRESS ANY KEY TO CONTINUE", 300 * SEC); }
    std::vector<int> values() {
        std::vector<int> v;
        for (int n = 0; n < 18; ++n) {
            std::string t = text_at(rig.m, 3 + n, 41, 37);
            // The number begins 34 characters into the line: 20 for the name, 9 for "Register ", 2
            // for n and 3 for " = ". atoi gives 0 for a blank field too, so 0 does not tell a zero
            // from a missing number.
            v.push_back(std::atoi(t.substr(34).c_str()));
        }
        return v;
    }
};

TEST(SRegisterListing, ShowsTheBuiltInModemsRegistersInItsBox) {
    Listing l;
    auto& modem = l.rig.plug<pc::HayesModem>(1);
    SentLines log;
    log.attach(l.rig.uart(1));
    l.start();
    ASSERT_TRUE(l.wait_prompt()) << screen_dump(l.rig.m);
    pc::Machine& m = l.rig.m;
    EXPECT_EQ(text_at(m, 2, 40, 24), "\xD5[ S - Register Values ]");
    // char_at counts from 0: row 1, column 78 here is row 2, column 79 for text_at.
    EXPECT_EQ(m.video().char_at(1, 78), 0xB8);
    EXPECT_EQ(m.video().char_at(21, 39), 0xC0);
    EXPECT_EQ(m.video().char_at(21, 78), 0xD9);
    for (int n = 0; n < 18; ++n) {
        // S14 is read while echo is off; bit 1 holds the echo setting.
        int value = n == 14 ? modem.s_register(14) & ~0x02 : modem.s_register(n);
        EXPECT_EQ(text_at(m, 3 + n, 41, 38), listing_line(n, value) + " ") << n;
        EXPECT_EQ(attr_at(m, 3 + n, 41), 0x4F);
    }
    EXPECT_EQ(text_at(m, 21, 41, 38), "      PRESS ANY KEY TO CONTINUE       ");
    EXPECT_FALSE(m.entry_done()) << "waits for its key";
    l.rig.press("space");
    l.rig.finish();
    EXPECT_EQ(l.echo_after, 0);
    // Guards end() - 20 below. The last 20 lines are the 18 queries between ATE0 and ATE1;
    // whatever was sent before them is left open.
    ASSERT_GE(log.lines.size(), 20u);
    std::vector<std::string> want = {"ATE0"};
    for (int n = 0; n < 18; ++n) want.push_back("ATS" + std::to_string(n) + "?");
    want.push_back("ATE1");
    EXPECT_EQ(std::vector(log.lines.end() - 20, log.lines.end()), want);
    EXPECT_EQ(modem.s_register(2), 43) << "sanity: a classic default";
}

struct FaultCase {
    const char* name;
    pc::ModemFaults faults;
    bool full_waits;
};

TEST(SRegisterListing, ModemsThatGiveNoUsableReplyListZero) {
    pc::ModemFaults silent, echoing, errors;
    silent.silent = true;
    echoing.always_echo = true;
    errors.query_error = true;
    for (const FaultCase& c : {FaultCase{"silent", silent, true}, FaultCase{"always-echo", echoing, false},
                               FaultCase{"query-error", errors, false}}) {
        SCOPED_TRACE(c.name);
        Listing l;
        l.rig.plug<pc::HayesModem>(1, pc::ModemConfig{nullptr, c.faults});
        l.start();
        ASSERT_TRUE(l.wait_prompt()) << screen_dump(l.rig.m);
        EXPECT_EQ(l.values(), std::vector<int>(18, 0));
        l.rig.press("space");
        l.rig.finish();
        if (c.full_waits) {
            // A silent modem makes each query wait out its time, close to 1.5 s: 18 * 1499 ms is
            // 26.982 s in all.
            EXPECT_GE(l.took, 18 * 1499 * MS);
        }
    }
}

TEST(SRegisterListing, DigitsAreTakenFromTheirPlaceInTheReply) {
    Listing l;
    auto& modem = l.rig.plug<ScriptedModem>(1);
    modem.echo = false;
    // Registers without a reply of their own get a bare OK, which holds no number and is listed as
    // 0.
    modem.otherwise = "\r\nOK\r\n";
    modem.replies["ATS0?"] = "\r\n000\r\n\r\nOK\r\n";
    modem.replies["ATS2?"] = "\r\n043\r\n\r\nOK\r\n";
    modem.replies["ATS3?"] = "\r\n5\r\n\r\nOK\r\n";
    modem.replies["ATS4?"] = "\r\n-12\r\n\r\nOK\r\n";
    modem.replies["ATS7?"] = "\r\n255\r\n\r\nOK\r\n";
    l.start();
    ASSERT_TRUE(l.wait_prompt());
    std::vector<int> want(18, 0);
    // Leading zeros are dropped, a single digit is enough and a minus sign is kept: 043 gives 43,
    // 5 gives 5 and -12 gives -12.
    want[3] = 5, want[4] = -12, want[7] = 255, want[2] = 43;
    EXPECT_EQ(l.values(), want);
    EXPECT_EQ(text_at(l.rig.m, 3, 41, 37), "Answer on Ring      Register  0 =   0");
    EXPECT_EQ(text_at(l.rig.m, 5, 41, 37), "Escape Character    Register  2 =  43");
    l.rig.press("space");
    l.rig.finish();
}

TEST(SRegisterListing, EchoCommandsBracketTheListingOnlyWhenEchoWasOn) {
    for (int16_t off : {0, 1}) {
        Listing l;
        auto& modem = l.rig.plug<ScriptedModem>(1);
        modem.otherwise = "\r\nOK\r\n";
        l.start(off);
        ASSERT_TRUE(l.wait_prompt());
        l.rig.press("space");
        l.rig.finish();
        std::vector<std::string> echo_lines;
        for (auto& line : modem.lines)
            if (line.rfind("ATE", 0) == 0) echo_lines.push_back(line);
        if (off == 0) {
            EXPECT_EQ(echo_lines, (std::vector<std::string>{"ATE0", "ATE1"}));
            EXPECT_EQ(modem.lines.back(), "ATE1");
        } else {
            // With echo already off, ATE0 is still sent once but no ATE1 follows, so the modem is
            // not switched back to echoing.
            EXPECT_EQ(echo_lines, (std::vector<std::string>{"ATE0"}));
        }
        EXPECT_EQ(l.echo_after, off);
    }
}

TEST(SRegisterQuery, SwitchesEchoOffAndBackOnlyWhenItWasOn) {
    for (int16_t off : {0, 1}) {
        Rig rig;
        auto& modem = rig.plug<ScriptedModem>(1);
        modem.echo = false;
        modem.otherwise = "\r\nOK\r\n";
        // 050 must be read as decimal; taken as octal it would give 40.
        modem.replies["ATS12?"] = "\r\n050\r\n\r\nOK\r\n";
        int16_t value = -1, after = -1;
        rig.run([&](TestVandrel& v) {
            v.serial.port_open(2400, 1);
            v.s_registers.echo_is_off = off;
            value = v.s_registers.query_s_register("ATS12?");
            after = v.s_registers.echo_is_off;
        });
        auto want = off ? std::vector<std::string>{"ATS12?"}
                        : std::vector<std::string>{"ATE0", "ATS12?", "ATE1"};
        // The whole list is compared, so opening the port must send no command line of its own.
        // Unlike the listing, the query sends no ATE0 when echo is already off.
        EXPECT_EQ(modem.lines, want);
        EXPECT_EQ(after, off);
        EXPECT_EQ(value, 50);
    }
}

TEST(SRegisterListing, KeysTypedDuringTheListingAreDiscarded) {
    Listing l;
    l.rig.plug<pc::HayesModem>(1);
    l.start();
    ASSERT_TRUE(l.rig.wait_for("S - Register Values"));
    l.rig.press({"a", "enter", "space"});
    ASSERT_TRUE(l.wait_prompt());
    // Two more seconds give a leftover key time to end the wait, were it still in the buffer.
    l.rig.m.run_for(2 * SEC);
    EXPECT_FALSE(l.rig.m.entry_done()) << "the keys typed before the prompt do not end it";
    l.rig.press("x");
    l.rig.finish();
    EXPECT_TRUE(l.rig.m.entry_done());
}

}  // namespace
