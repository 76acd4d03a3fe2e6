// GVR's start: refused starts, second runs and their command letters, the
// build-time modes.
#include "common/params.h"
#include "tests/e2e/two_pcs.h"

namespace e2e {
namespace {

const char TOO_FEW[] = "** GV REMOTE ERROR ** Not enough command line parameters... LOAD ABORTED";
const char ALREADY[] = "** GV REMOTE ALREADY LOADED ** Enter 'GVR T' to Terminate...";
const char BAD_BAUD[] = "** GV REMOTE ERROR ** Invalid baud rate... LOAD ABORTED";
const char BAD_INTERVAL[] = "** GV REMOTE ERROR ** Invalid poll interval... LOAD ABORTED";
const char LOADED[] = "\u2502 GV REMOTE MODULE LOADED \u2502 ALT '.' = call it up \u2502 'GVR T' = Terminate.\u2502";

std::string message_row(TwoPcs& t) { return t.remote.video().row_text(17); }

TEST(Startup, RefusedFirstLoads) {
    struct Case {
        const char* tail;
        uint16_t run_mode;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"", 1, TOO_FEW},
        {" T", 1, TOO_FEW},
        {" 0 2 9600 N 8", 1, TOO_FEW},
        {" 0 2 0 N 8 1 1", 1, BAD_BAUD},
        {" 0 2 -300 N 8 1 1", 1, BAD_BAUD},
        {" 0 2 9600 N 8 1 -5", 1, BAD_INTERVAL},  // counted unsigned, it would never poll
        {" 0 2 9600 N 8 1 -2147483648", 1, BAD_INTERVAL},
        {" 0 2 76800 N 8 1 1", 1, BAD_BAUD},  // above 32767 only the three fast speeds
        {" 0 2 75136 N 8 1 1", 1, BAD_BAUD},  // 9600 in its low 16 bits
        {" 0 2 9600 N 8", 0, TOO_FEW},
        {" 0 2 0 N 8 1", 0, BAD_BAUD},
        {" 0 2 9600 N 8 1 -1", 0, BAD_INTERVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        Options o;
        o.run_mode = c.run_mode;
        TwoPcs t(o, "refused");
        t.gvr_args = c.tail;
        pc::FarPtr uart_before;
        t.before_gvr = [&] { uart_before = t.remote.vector(0x0B); };
        t.boot();
        EXPECT_TRUE(message_row(t).starts_with(c.message)) << message_row(t);
        EXPECT_EQ(t.gvr_exit, 0);
        // No vector is left pointing into the program that ended.
        for (int v = 0x62; v <= 0x67; ++v) EXPECT_TRUE(t.remote.vector(uint8_t(v)).is_null()) << v;
        EXPECT_EQ(t.remote.vector(0x0B), uart_before);
        EXPECT_TRUE(t.remote_dos.resident_psps().empty());
        t.remote.keyboard().press("alt+.");
        t.run_for(500 * MS);
        EXPECT_EQ(last_stored_key(t.remote), 0x34F0) << "passed on to the BIOS";
        t.no_faults();
    }
}

TEST(Startup, LoadsWithSixParameters) {
    TwoPcs t(Options{}, "six");
    t.gvr_args = " 0 2 9600 n 8 1";  // no poll interval: 0
    t.boot();
    EXPECT_TRUE(message_row(t).starts_with(LOADED)) << message_row(t);
    EXPECT_EQ(t.remote.video().attr_at(17, 0), 0x70);
    EXPECT_FALSE(t.remote.vector(0x62).is_null());
    t.open_session();  // polls with interval 0 all the same
    t.no_faults();
}

TEST(Startup, SecondRuns) {
    struct Case {
        const char* command;
        const char* message;  // nullptr: the message row stays as it was
        bool hot_key_opens;
        bool still_resident;
    };
    // S and T act without a message in either case, and a whole word works like its letter. An
    // unknown letter or a full first-load line gets ALREADY. After S the module stays resident but
    // lets the hot key through; T removes it.
    const std::vector<Case> cases = {
        {"GVR", nullptr, true, true},
        {"GVR x", ALREADY, true, true},
        {"GVR 0 2 9600 N 8 1 1", ALREADY, true, true},
        {"GVR s", nullptr, false, true},
        {"GVR S", nullptr, false, true},
        {"GVR t", nullptr, false, false},
        {"GVR Terminate", nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TwoPcs t(Options{}, "second");
        t.boot();
        std::string before = message_row(t);
        t.remote_command(c.command);
        if (c.message)
            EXPECT_TRUE(message_row(t).starts_with(c.message)) << message_row(t);
        else
            EXPECT_EQ(message_row(t), before);
        // The second run must not stay resident itself, so the count is one at most.
        EXPECT_EQ(t.remote_dos.resident_psps().size(), c.still_resident ? 1u : 0u);
        t.remote.keyboard().press("alt+.");
        if (c.hot_key_opens) {
            EXPECT_TRUE(t.wait_agree(5 * SEC));
        } else {
            // There is no event to wait for when no session opens, so a full second passes before
            // the absence of the box is checked.
            t.run_for(1 * SEC);
            EXPECT_FALSE(t.remote.video().contains("GALVORIN"));
            EXPECT_EQ(last_stored_key(t.remote), 0x34F0) << "passed on to the BIOS";
        }
        t.no_faults();
    }
}

TEST(Startup, ResumeAfterLowerCaseSuspend) {
    TwoPcs t(Options{}, "resume");
    t.boot();
    t.remote_command("GVR s");
    // SecondRuns shows that s alone stops the hot key, so agreement here proves that r undid it.
    t.remote_command("GVR r");
    t.remote.keyboard().press("alt+.");
    EXPECT_TRUE(t.wait_agree(5 * SEC));
    t.no_faults();
}

TEST(Startup, OtherRunModesDoNothing) {
    Options o;
    // RefusedFirstLoads covers modes 0 and 1; with 2 the program must end without a message, a
    // vector or a byte sent.
    o.run_mode = 2;
    TwoPcs t(o, "mode2");
    t.boot();
    EXPECT_EQ(t.gvr_exit, 0);
    EXPECT_FALSE(t.remote.video().contains("GV REMOTE"));
    EXPECT_TRUE(t.remote.vector(0x62).is_null());
    EXPECT_TRUE(t.remote_sent().empty());
    t.no_faults();
}

TEST(Startup, CommandLineNumbersAndLetters) {
    struct Case {
        const char* text;
        int32_t value;
    };
    for (Case c : {Case{"12", 12}, Case{"  +7x", 7}, Case{"-3", -3}, Case{"COM1", 0}, Case{"", 0}, Case{"\t42", 42},
                   Case{"--1", 0}}) {
        EXPECT_EQ(gv::param_long(c.text), c.value) << c.text;
    }
    EXPECT_EQ(gv::param_number("40000"), -25536);
    EXPECT_EQ(gv::param_long("40000"), 40000);
    for (auto [text, code] : {std::pair{"odd", 1}, {"even", 2}, {"E", 2}, {"none", 0}, {"N", 0}, {"O", 1}})
        EXPECT_EQ(gv::parity_code_from_letter(text[0]), code) << text;
}

}  // namespace
}  // namespace e2e
