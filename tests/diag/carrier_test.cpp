// The carrier tests against the built-in modem, its faults, a modem that
// never gets a carrier, and a loopback plug in UART-only mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/plugs/hayes_modem.h"
#include "platform/plugs/loopback_plug.h"
#include "diag/shell/shell.h"
#include "platform/plugs/modem_profile.h"
#include "tests/diag/plugs.h"
#include "tests/diag/vandrel_pc.h"

using namespace diag_test;

namespace {

const char* const PASSED =
    "Modem Carrier Test passed without any errors in Originate and Answer modes";

// Row 25 as it changed over time.
struct BottomRow {
    std::vector<std::pair<Nanos, std::string>> seen;
    void sample(const VandrelPc& v) {
        std::string t = v.trimmed(25);
        if (seen.empty() || seen.back().second != t) seen.push_back({v.m.now(), t});
    }
    // Index of the first text from `from` on that contains `part`, -1 if none.
    int find(const std::string& part, int from = 0) const {
        for (int i = from; i < int(seen.size()); ++i)
            if (seen[i].second.find(part) != std::string::npos) return i;
        return -1;
    }
    int count(const std::string& part) const {
        int n = 0;
        for (auto& s : seen) n += s.second.find(part) != std::string::npos;
        return n;
    }
    // Every text in order, for failure messages.
    std::string all() const {
        std::string s;
        for (auto& [t, text] : seen) s += std::to_string(t / MS) + " ms: " + text + "\n";
        return s;
    }
};

// Runs until `text` shows, sampling row 25 on the way.
bool run_logging(VandrelPc& v, BottomRow& log, const std::string& text, Nanos limit) {
    return v.run_until([&] { log.sample(v); return v.shows(text); }, limit);
}

// From the menu into the Smartmodem test with `count` typed as the loop count.
bool start_carrier(VandrelPc& v, const std::string& count) {
    if (!v.choose("Carrier") || !v.answer("    Or PRESS ESC to ABORT from this test Now ") ||
        !v.wait_text("  Test Value ? [1-254] :", 5 * SEC))
        return false;
    v.type(count);
    return v.keys("enter");
}

// What a console window of `width` x `height` shows after `bytes` are
// written from its (1, 1): CR, LF and BS move the cursor, BEL shows nothing,
// the rest are characters; it wraps at the right edge and scrolls.
std::vector<std::string> console_rows(const std::string& bytes, int width, int height) {
    std::vector<std::string> rows(height, std::string(width, ' '));
    int x = 0, y = 0;
    auto down = [&] {
        if (++y == height) {
            rows.erase(rows.begin());
            rows.push_back(std::string(width, ' '));
            y = height - 1;
        }
    };
    for (char c : bytes) {
        if (c == '\r') x = 0;
        else if (c == '\n') down();
        else if (c == '\b') x = std::max(0, x - 1);
        else if (c == '\a') {}
        else {
            rows[y][x] = c;
            if (++x == width) x = 0, down();
        }
    }
    return rows;
}

// The interior of a panel: rows `top`..`bottom`, columns 2 to 79.
std::vector<std::string> panel(const VandrelPc& v, int top, int bottom) {
    std::vector<std::string> rows;
    for (int r = top; r <= bottom; ++r) rows.push_back(v.text(r, 2, 78));
    return rows;
}

// Bytes 1 to 254 as a clean half writes them into either panel.
std::string clean_half() {
    std::string s;
    for (int b = 1; b <= 254; ++b)
        if (b != 7 && b != 10 && b != 13) s += char(b);
    return s;
}

pc::ModemConfig with_faults(void (*set)(pc::ModemFaults&)) {
    pc::ModemConfig cfg;
    set(cfg.faults);
    return cfg;
}

}  // namespace

TEST(Carrier, CleanRunKeepsTheCountsAtZeroAndPasses) {
    pc::HayesModem modem;
    VandrelPc v(&modem);
    ASSERT_TRUE(v.start_with_modem()) << v.why();
    size_t from = v.sent.size();
    ASSERT_TRUE(start_carrier(v, "1")) << v.why();
    BottomRow log;
    ASSERT_TRUE(run_logging(v, log, PASSED, 300 * SEC)) << log.all() << v.dump();

    // Both panels hold bytes 1 to 254 of each half, without 7, 10 and 13
    // (8 moves the cursor back, so 9 stands where 6 was).
    std::string half = clean_half();
    EXPECT_EQ(panel(v, 2, 11), console_rows(half + "\r\n\r\n" + half, 78, 10));
    EXPECT_EQ(panel(v, 15, 23), console_rows(half + "\r\n\r\n" + half, 78, 9));
    EXPECT_EQ(v.text(1, 1, 20), std::string(1, char(0xD5)) + "[  Sent to Modem  ]") << v.dump();
    EXPECT_NE(v.row(14).find("[  Received from Modem  ]"), std::string::npos);

    const char* order[] = {
        "Setting up the modem for the Originate Mode Carrier Test...please wait",
        "Modem Reset.....Sending Command Strings to Microprocessor",
        "Modem Setup....waiting for Carrier Detect or RLS Signal to go Active",
        "Carrier Detected......5 Sec Sync Delay till start of Originate test",
        "Baud Rate = 2400 |  Mode = CARRIER ON  ORIGINATE | Errors = 0 | Pass = 1",
        "Setting up the modem for the Answer Mode Carrier Test......please wait",
        "Modem Reset.....Sending Command Strings to Microprocessor",
        "Carrier Detected......5 Sec Sync Delay till start of Answer test",
        "Baud Rate = 2400 |  Mode = CARRIER ON  ANSWER    | Errors = 0 | Pass = 1",
        "Clearing all test Parameters from Modem",
        PASSED,
    };
    int at = 0;
    for (const char* text : order) {
        at = log.find(text, at);
        ASSERT_GE(at, 0) << "missing in order: " << text << "\n" << log.all();
    }
    EXPECT_EQ(log.count("Errors = 1"), 0) << log.all();
    EXPECT_EQ(log.count("NOTE.Carrier"), 0);
    std::string counts = log.seen[log.find("Mode = CARRIER ON  ORIGINATE")].second;
    EXPECT_EQ(counts, "  Baud Rate = 2400 |  Mode = CARRIER ON  ORIGINATE | Errors = 0 | Pass = 1");
    const char* reset = "Modem Reset.....Sending Command Strings to Microprocessor";
    EXPECT_EQ(log.seen[log.find(reset)].second.find(reset), (80 - std::strlen(reset)) / 2 - 1)
        << "centred on the row";

    std::string line = v.sent_text(from);
    EXPECT_NE(line.find("AT E1 M1 Q0 X0 V1 S16=1 C1 D\r"), std::string::npos) << "one pass: speaker on";
    EXPECT_NE(line.find("AT E1 M1 Q0 X0 V1 S16=1 A\r"), std::string::npos);
    EXPECT_NE(line.find("AT S16=0\r"), std::string::npos);
    EXPECT_EQ(line.find("&B1"), std::string::npos) << "a 2400 bps modem is not fast";

    ASSERT_TRUE(v.wait_menu(10 * SEC)) << v.why();
    EXPECT_EQ(v.uart().peek(pc::Uart8250::MCR), 0x0B);
}

TEST(Carrier, ModemThatEchoesNothingOnceConnectedCountsOneErrorPerHalf) {
    pc::HayesModem modem(with_faults([](pc::ModemFaults& f) { f.no_data_echo = true; }));
    VandrelPc v(&modem);
    ASSERT_TRUE(v.start_with_modem()) << v.why();
    ASSERT_TRUE(start_carrier(v, "3")) << v.why();
    BottomRow log;
    const char* summary = " You had a total of 3 Orignate Errors  and  3  Answer Errors";
    ASSERT_TRUE(run_logging(v, log, summary, 600 * SEC)) << log.all() << v.dump();
    EXPECT_EQ(v.text(2, 2, 50), "\x01Modem not responding to the Analog originate test");
    EXPECT_EQ(v.text(4, 2, 44), "\x01Modem not responding for Analog answer test");
    // The counts line shows the count before the half's one error.
    EXPECT_GE(log.find("Mode = CARRIER ON  ANSWER    | Errors = 2 | Pass = 3"), 0) << log.all();
}

TEST(Carrier, CorruptingLineEndsTheSequenceAtTheErrorLimit) {
    pc::HayesModem modem(with_faults([](pc::ModemFaults& f) { f.corrupt_data = true; }));
    VandrelPc v(&modem);
    ASSERT_TRUE(v.start_with_modem()) << v.why();
    size_t from = v.sent.size();
    ASSERT_TRUE(start_carrier(v, "2")) << v.why();
    BottomRow log;
    const char* summary = " You had a total of 23 Orignate Errors  and  23  Answer Errors";
    ASSERT_TRUE(run_logging(v, log, summary, 600 * SEC)) << log.all() << v.dump();
    // Pass 1: bytes 1 to 21 are sent and miscounted, then the sequence ends;
    // pass 2 counts bytes 1 and 2.
    EXPECT_GE(log.find("ANSWER    | Errors = 21 | Pass = 1"), 0) << log.all();
    EXPECT_EQ(log.find("Errors = 22 | Pass = 1"), -1) << log.all();
    EXPECT_GE(log.find("ORIGINATE | Errors = 21 | Pass = 2"), 0) << log.all();
    EXPECT_GE(log.find("ANSWER    | Errors = 23 | Pass = 2"), 0) << log.all();
    EXPECT_EQ(log.find("Errors = 24"), -1) << log.all();

    std::string line = v.sent_text(from);
    EXPECT_NE(line.find("AT E1 M0 Q0 X0 V1 S16=1 C1 D\r"), std::string::npos) << "two passes: speaker off";
    EXPECT_EQ(line.find("AT E1 M1"), std::string::npos);
    // The data bytes of the originate half of pass 1: 1 to 21, nothing more.
    size_t dial = line.find("S16=1 C1 D\r");
    size_t data = line.find('\x01', dial);
    ASSERT_NE(data, std::string::npos);
    std::string bytes;
    for (int b = 1; b <= 21; ++b) bytes += char(b);
    EXPECT_EQ(line.substr(data, 22), bytes + "+") << "the escape follows byte 21";
}

TEST(Carrier, ModemWithoutCarrierIsPutIntoItsAnalogLoopback) {
    NoCarrierModem modem;
    VandrelPc v(&modem);
    ASSERT_TRUE(v.start_with_modem()) << v.why();
    size_t first = modem.lines.size();
    ASSERT_TRUE(start_carrier(v, "1")) << v.why();
    BottomRow log;
    ASSERT_TRUE(run_logging(v, log, PASSED, 600 * SEC)) << log.all() << v.dump();

    std::vector<std::string> lines(modem.lines.begin() + first, modem.lines.end());
    std::vector<std::string> expected = {
        "ATZ", "AT E1 M1 Q0 X0 V1 S16=1 C1 D", "AT &T0", "AT &T1",          // originate
        "AT &T0", "AT S16=0", "ATZ", "AT E1 M1 Q0 X0 V1 S16=1 A", "AT &T0", "AT &T1",  // answer
        "AT &T0", "AT S16=0", "ATZ",                                         // clearing
    };
    EXPECT_EQ(lines, expected);
    int loop = log.find(" &T1 Loopback signal Sent...waiting 5 seconds to start of test");
    ASSERT_GE(loop, 0) << log.all();
    EXPECT_GE(log.find("Mode = CARRIER NOT DETECTED  | Errors = 0 | Pass = 1", loop), 0) << log.all();
    EXPECT_EQ(log.find("Carrier Not Detected..5 Sec"), -1) << "the loopback message replaces it";
    EXPECT_EQ(log.count(" &T1 Loopback signal Sent"), 2) << log.all();
}

TEST(Carrier, CarrierForcedOnIsNotedEachHalfAndWarnedAboutAtTheEnd) {
    pc::HayesModem modem(with_faults([](pc::ModemFaults& f) { f.carrier_on = true; }));
    VandrelPc v(&modem);
    ASSERT_TRUE(v.start_with_modem()) << v.why();
    ASSERT_TRUE(start_carrier(v, "1")) << v.why();
    BottomRow log;
    ASSERT_TRUE(run_logging(v, log, "[  RLS Warning ]", 600 * SEC)) << log.all() << v.dump();

    const char* note = "NOTE.Carrier (RLS Line) active, it should not be..test may not be valid";
    int first = log.find(note), second = log.find(note, first + 1);
    ASSERT_GE(first, 0) << log.all();
    ASSERT_GE(second, 0) << log.all();
    for (int i : {first, second}) {
        EXPECT_NE(log.seen[i + 1].second.find("Modem Reset.....Sending Command Strings"),
                  std::string::npos);
        Nanos shown = log.seen[i + 1].first - log.seen[i].first;
        EXPECT_GE(shown, 3 * SEC - 10 * MS);
        EXPECT_LE(shown, 3 * SEC + 10 * MS);
    }
    const char* forced = "Check your modem to make sure that Carrier isnt forced high";
    ASSERT_TRUE(run_logging(v, log, forced, 2 * SEC)) << v.dump();
    EXPECT_EQ(v.text(6, 21, 39), " The Received Line Signal of your Modem");
    EXPECT_EQ(v.text(16, 21, 32), "       PRESS ANY KEY TO CONTINUE");
    int passed = log.find(PASSED);
    ASSERT_GE(passed, 0) << log.all();
    EXPECT_GE(log.seen[log.find(forced)].first - log.seen[passed].first, 4 * SEC - 10 * MS);
    ASSERT_TRUE(v.keys("enter")) << v.why();
    ASSERT_TRUE(v.wait_menu(10 * SEC)) << v.why();
}

TEST(Carrier, EscapeAtTheInfoBoxRunsNothing) {
    pc::HayesModem modem;
    VandrelPc v(&modem);
    ASSERT_TRUE(v.start_with_modem()) << v.why();
    size_t from = v.sent.size();
    ASSERT_TRUE(v.choose("Carrier")) << v.why();
    ASSERT_TRUE(v.answer("    Or PRESS ESC to ABORT from this test Now ", "esc")) << v.why();
    ASSERT_TRUE(v.wait_menu(5 * SEC)) << v.why();
    EXPECT_EQ(v.sent_text(from), "") << "no command reached the modem";
    EXPECT_EQ(v.highlighted(), "Carrier");
}

TEST(Carrier, EscapeDuringAPassEndsTheTestAfterIt) {
    pc::HayesModem modem;
    VandrelPc v(&modem);
    ASSERT_TRUE(v.start_with_modem()) << v.why();
    ASSERT_TRUE(start_carrier(v, "2")) << v.why();
    BottomRow log;
    ASSERT_TRUE(run_logging(v, log, "Modem Setup....waiting", 60 * SEC)) << v.dump();
    v.press("esc");
    ASSERT_TRUE(run_logging(v, log, PASSED, 300 * SEC)) << log.all() << v.dump();
    int esc = log.find("ESCAPE KEY PRESSED....ABORTING REMAINING TEST LOOPS");
    ASSERT_GE(esc, 0) << log.all();
    EXPECT_GE(log.seen[esc + 1].first - log.seen[esc].first, 3 * SEC - 10 * MS);
    EXPECT_EQ(log.find("Pass = 2"), -1) << log.all();
}

TEST(Carrier, EscapeDuringTheLastPassChangesNothing) {
    pc::HayesModem modem;
    VandrelPc v(&modem);
    ASSERT_TRUE(v.start_with_modem()) << v.why();
    ASSERT_TRUE(start_carrier(v, "1")) << v.why();
    BottomRow log;
    ASSERT_TRUE(run_logging(v, log, "Modem Setup....waiting", 60 * SEC)) << v.dump();
    v.press("esc");
    ASSERT_TRUE(run_logging(v, log, PASSED, 300 * SEC)) << log.all() << v.dump();
    EXPECT_EQ(log.find("ESCAPE KEY PRESSED"), -1) << log.all();
}

TEST(Carrier, UartOnlyWithACarrierRunsOnTheUsersWord) {
    pc::LoopbackPlug loop;  // DTR comes back as DCD
    VandrelPc v(&loop);
    ASSERT_TRUE(v.start_uart_only()) << v.why();
    size_t from = v.sent.size();
    ASSERT_TRUE(v.choose("Carrier")) << v.why();
    ASSERT_TRUE(v.wait_text(" Can Your modem generate a Carrier [Y/N] : ", 5 * SEC)) << v.dump();
    v.type("y");
    ASSERT_TRUE(v.wait_text("  Test Value ? [1-254] :", 5 * SEC)) << v.dump();
    v.type("1\r");
    // The register panels, then any key.
    ASSERT_TRUE(v.wait_text("Modem Status Register", 5 * SEC)) << v.dump();
    ASSERT_TRUE(v.keys("enter")) << v.why();
    BottomRow log;
    ASSERT_TRUE(run_logging(v, log, "SET YOUR MODEM TO ORIGINATE CARRIER FREQUENCY...PRESS TO CONTINUE",
                            5 * SEC));
    ASSERT_TRUE(v.keys("enter")) << v.why();
    ASSERT_TRUE(run_logging(v, log, "SET YOUR MODEM TO ANSWER CARRIER FREQUENCY...PRESS TO CONTINUE",
                            120 * SEC))
        << log.all() << v.dump();
    std::string half = clean_half();
    EXPECT_EQ(panel(v, 15, 23), console_rows(half + "\r\n\r\n", 78, 9));
    ASSERT_TRUE(v.keys("enter")) << v.why();
    ASSERT_TRUE(v.run_until([&] { log.sample(v); return v.at_menu(); }, 120 * SEC)) << v.dump();

    EXPECT_GE(log.find("Carrier Detected......5 Sec Sync Delay till start of Answer test"), 0);
    EXPECT_GE(log.find("Mode = CARRIER ON  ANSWER    | Errors = 0 | Pass = 1"), 0) << log.all();
    EXPECT_EQ(log.count("Errors = 1"), 0);
    EXPECT_EQ(log.find("Modem Carrier Test passed"), -1) << "no summary without a Smartmodem";
    EXPECT_EQ(v.sent_text(from).find("AT"), std::string::npos) << "no commands without a Smartmodem";
}

TEST(Carrier, UartOnlyWithoutACarrierShowsTheFailureReport) {
    pc::HayesModem modem;  // no carrier in command mode
    VandrelPc v(&modem);
    ASSERT_TRUE(v.start_uart_only()) << v.why();

    // An answer other than Y ends the test at once.
    ASSERT_TRUE(v.choose("Carrier")) << v.why();
    ASSERT_TRUE(v.answer(" Can Your modem generate a Carrier [Y/N] : ", "n")) << v.why();
    ASSERT_TRUE(v.wait_menu(5 * SEC)) << v.why();

    ASSERT_TRUE(v.choose("Carrier")) << v.why();
    ASSERT_TRUE(v.answer(" Can Your modem generate a Carrier [Y/N] : ", "Y")) << v.why();
    ASSERT_TRUE(v.answer("  Test Value ? [1-254] :", "enter")) << v.why();
    ASSERT_TRUE(v.wait_text("[  Failure Report  ]", 5 * SEC)) << v.dump();
    EXPECT_NE(v.row(25).find("WARNING...CARRIER FAILURE...Status Registers Displayed above"),
              std::string::npos);
    EXPECT_EQ(v.text(11, 41, 35), "  RLS (Recieved Line Signal Detect)");
    EXPECT_EQ(v.text(15, 41, 30), "     PRESS ANY KEY TO CONTINUE");
    EXPECT_TRUE(v.shows("Modem Status Register"));
    ASSERT_TRUE(v.keys("enter")) << v.why();
    ASSERT_TRUE(v.wait_menu(5 * SEC)) << v.why();
}

TEST(Carrier, FastModemAtSpeedUsesItsOwnCommands) {
    pc::ModemConfig cfg;
    cfg.profile = pc::modem_profile_find("9600");
    ASSERT_NE(cfg.profile, nullptr);
    pc::HayesModem modem(cfg);
    VandrelPc v(&modem);
    ASSERT_TRUE(v.start_with_modem(4)) << v.why();  // 9600 bps
    size_t from = v.sent.size();
    ASSERT_TRUE(start_carrier(v, "1")) << v.why();
    ASSERT_TRUE(v.wait_text(PASSED, 300 * SEC)) << v.dump();
    std::string line = v.sent_text(from);
    EXPECT_NE(line.find("AT E1 M1 Q0 X0 V1 &B1 &M0 S16=1D\r"), std::string::npos);
    EXPECT_NE(line.find("AT E1 M1 Q0 X0 V1 &B1 &M0 S16=1A\r"), std::string::npos);
}

TEST(Carrier, CommandChoiceByModemSpeedAndLoopCount) {
    struct {
        bool fast;
        int baud, loops;
        const char* originate;
        const char* answer;
    } cases[] = {
        {false, 2400, 1, "AT E1 M1 Q0 X0 V1 S16=1 C1 D", "AT E1 M1 Q0 X0 V1 S16=1 A"},
        {false, 19200, 2, "AT E1 M0 Q0 X0 V1 S16=1 C1 D", "AT E1 M0 Q0 X0 V1 S16=1 A"},
        {true, 2400, 1, "AT E1 M1 Q0 X0 V1 S16=1 C1 D", "AT E1 M1 Q0 X0 V1 S16=1 A"},
        {true, 4800, 1, "AT E1 M1 Q0 X0 V1 &B1 &M0 S16=1D", "AT E1 M1 Q0 X0 V1 &B1 &M0 S16=1A"},
        {true, 9600, 254, "AT E1 M0 Q0 X0 V1 &B1 &M0 S16=1D", "AT E1 M0 Q0 X0 V1 &B1 &M0 S16=1A"},
    };
    for (const auto& c : cases) {
        diag::Vandrel v;
        v.setup.modem_is_fast = c.fast;
        v.login.current_baud = int16_t(c.baud);
        v.carrier.loop_count = int16_t(c.loops);
        EXPECT_STREQ(v.carrier.originate_command(), c.originate) << c.fast << " " << c.baud << " " << c.loops;
        EXPECT_STREQ(v.carrier.answer_command(), c.answer) << c.fast << " " << c.baud << " " << c.loops;
    }
}
