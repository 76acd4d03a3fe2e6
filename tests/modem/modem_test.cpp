// The built-in modem seen from the computer's end of the cable: what it
// answers, when, and how its lines and faults behave. A small stand-in for
// the UART records everything the modem sends with its arrival time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/plugs/hayes_modem.h"

namespace {

using namespace pc;

// 115200 / divisor: 48 is 2400 bps, 8 data bits, no parity, 1 stop bit.
CharFormat fmt_for(uint32_t bps) { return CharFormat{uint16_t(115200 / bps), 0x03}; }

struct FakePort : PortSide {
    explicit FakePort(Machine& m) : m_(m) {}
    Machine& machine() override { return m_; }
    void line_rx(uint8_t byte, CharFormat fmt) override {
        rx.push_back(char(byte));
        times.push_back(m_.now());
        fmts.push_back(fmt);
    }
    void line_inputs(ModemInputs in) override { inputs = in; }

    Machine& m_;
    std::string rx;
    std::vector<Nanos> times;
    std::vector<CharFormat> fmts;
    ModemInputs inputs;
};

class ModemTest : public ::testing::Test {
protected:
    void plug(ModemConfig cfg = {}) {
        modem = std::make_unique<HayesModem>(cfg);
        modem->plug_into(&port);
        modem->line_outputs(m.now(), ModemOutputs{true, true, false});
        run(10 * MS);
    }
    void run(Nanos d) { m.run_for(d); }
    // Sends one byte now, as a UART starting to shift it out.
    void put(uint8_t b) { modem->line_tx(m.now(), b, fmt); }
    // Types `text` with `pace` between character starts, like a program
    // sending a command; lets the line settle for `settle` after each CR.
    void type(std::string_view text, Nanos pace = 80 * MS, Nanos settle = 300 * MS) {
        for (char c : text) {
            put(uint8_t(c));
            run(c == '\r' ? settle : pace);
        }
    }
    std::string take() {
        std::string s = port.rx;
        port.rx.clear();
        port.times.clear();
        port.fmts.clear();
        return s;
    }
    void set_dtr(bool on) {
        modem->line_outputs(m.now(), ModemOutputs{on, true, false});
        run(1 * MS);
    }
    // Dials in the self test and waits for the call to come up.
    void connect_self_test(std::string_view cmd = "ATS16=1D\r") {
        type(cmd);
        run(2 * SEC);
        ASSERT_EQ(modem->state(), HayesModem::State::online) << port.rx;
        take();
    }

    Machine m;
    FakePort port{m};
    CharFormat fmt = fmt_for(2400);
    std::unique_ptr<HayesModem> modem;
};

// ---- command lines and their exact replies ---------------------------------

struct CommandCase {
    const char* profile;
    const char* typed;
    const char* reply;  // everything the modem sends, echo included
};

TEST_F(ModemTest, CommandLinesAndTheirReplies) {
    const CommandCase cases[] = {
        {"2400", "AT\r", "AT\r\r\nOK\r\n"},
        {"2400", "at\r", "at\r\r\nOK\r\n"},
        {"2400", "\r", "\r"},                                       // nothing to do
        {"2400", "ATI0\r", "ATI0\r\r\n240\r\n\r\nOK\r\n"},
        {"1200", "ATI0\r", "ATI0\r\r\n120\r\n\r\nOK\r\n"},
        {"9600", "ATI0\r", "ATI0\r\r\n960\r\n\r\nOK\r\n"},
        {"14400", "ATI0\r", "ATI0\r\r\n144\r\n\r\nOK\r\n"},
        {"2400", "ATI\r", "ATI\r\r\n240\r\n\r\nOK\r\n"},
        {"2400", "ATI1\r", "ATI1\r\r\n146\r\n\r\nOK\r\n"},
        {"2400", "ATI2\r", "ATI2\r\r\nERROR\r\n"},
        {"2400", "ATK\r", "ATK\r\r\nERROR\r\n"},
        {"2400", "ATE0\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n"},
        {"2400", "ATE0\rATE1\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\nAT\r\r\nOK\r\n"},
        {"2400", "ATV0\r", "ATV0\r0\r"},
        {"2400", "ATV0\rATK\r", "ATV0\r0\rATK\r4\r"},
        {"2400", "ATV0\rATS2?\r", "ATV0\r0\rATS2?\r043\r\n0\r"},
        {"2400", "ATQ1\rATK\r", "ATQ1\rATK\r"},                    // no result codes
        {"2400", "ATQ1\rATI0\r", "ATQ1\rATI0\r\r\n240\r\n"},       // texts still come
        {"2400", "ATQ1\rATQ0\r", "ATQ1\rATQ0\r\r\nOK\r\n"},
        {"2400", "AT E1 F1 Q0 V1 X1 S2=43\r", "AT E1 F1 Q0 V1 X1 S2=43\r\r\nOK\r\n"},
        {"2400", "AT E1 F1 Q0 V1 X1 S2=43 &M0\r", "AT E1 F1 Q0 V1 X1 S2=43 &M0\r\r\nERROR\r\n"},
        {"9600", "AT E1 F1 Q0 V1 X1 S2=43 &M0\r", "AT E1 F1 Q0 V1 X1 S2=43 &M0\r\r\nOK\r\n"},
        {"14400", "AT&B1&M0\r", "AT&B1&M0\r\r\nOK\r\n"},
        {"2400", "AT&B1\r", "AT&B1\r\r\nERROR\r\n"},
        {"2400", "AT&T0\r", "AT&T0\r\r\nOK\r\n"},
        {"2400", "AT&T7\r", "AT&T7\r\r\nERROR\r\n"},
        {"2400", "ATX4M2C1\r", "ATX4M2C1\r\r\nOK\r\n"},
        {"1200", "ATX2\r", "ATX2\r\r\nERROR\r\n"},
        {"2400", "ATM4\r", "ATM4\r\r\nERROR\r\n"},
        {"2400", "ATS7?\r", "ATS7?\r\r\n030\r\n\r\nOK\r\n"},
        {"9600", "ATS7?\r", "ATS7?\r\r\n050\r\n\r\nOK\r\n"},
        {"2400", "ATS0=2S0?S1?\r", "ATS0=2S0?S1?\r\r\n002\r\n\r\n000\r\n\r\nOK\r\n"},
        {"2400", "ATS27=255S27?\r", "ATS27=255S27?\r\r\n255\r\n\r\nOK\r\n"},
        {"2400", "ATS0=256\r", "ATS0=256\r\r\nERROR\r\n"},
        {"2400", "ATS28?\r", "ATS28?\r\r\nERROR\r\n"},
        {"2400", "ATS9\r=7?\r", "ATS9\r\r\nOK\r\n=7?\r"},           // "=" alone is no command line
        {"2400", "ATS9\rAT=7?\r", "ATS9\r\r\nOK\r\nAT=7?\r\r\n007\r\n\r\nOK\r\n"},
        {"2400", "ATE0S14?\r", "ATE0S14?\r\r\n168\r\n\r\nOK\r\n"},  // echo bit clear
        {"2400", "ATX0M0S22?\r", "ATX0M0S22?\r\r\n002\r\n\r\nOK\r\n"},
        {"2400", "ATI9\b0\r", "ATI9\b0\r\r\n240\r\n\r\nOK\r\n"},     // backspace edits
        {"2400", "ATI0\rA/", "ATI0\r\r\n240\r\n\r\nOK\r\nA/\r\n240\r\n\r\nOK\r\n"},
        {"2400", "+++AT\r", "+++AT\r\r\nOK\r\n"},                   // not an escape here
        {"2400", "xyzAT\r", "xyzAT\r\r\nOK\r\n"},
        {"2400", "ATO\r", "ATO\r\r\nNO CARRIER\r\n"},
        {"2400", "ATH\r", "ATH\r\r\nOK\r\n"},
        {"2400", "ATE0V0\rATZ\rAT\r", "ATE0V0\r0\r\r\nOK\r\nAT\r\r\nOK\r\n"},
        {"2400", "ATE0\rAT&F\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\nAT\r\r\nOK\r\n"},
    };
    for (const auto& c : cases) {
        ModemConfig cfg;
        cfg.profile = modem_profile_find(c.profile);
        plug(cfg);
        fmt = fmt_for(std::min(2400u, cfg.profile->max_dte_bps));
        type(c.typed);
        EXPECT_EQ(take(), c.reply) << "profile " << c.profile << ", typed " << c.typed;
    }
}

TEST_F(ModemTest, OverlongCommandLineIsAnError) {
    plug();
    type("AT" + std::string(HayesModem::COMMAND_MAX, 'C') + "\r", 5 * MS);
    EXPECT_EQ(take().substr(HayesModem::COMMAND_MAX + 3), "\r\nOK\r\n");
    type("AT" + std::string(HayesModem::COMMAND_MAX + 1, 'C') + "\r", 5 * MS);
    EXPECT_EQ(take().substr(HayesModem::COMMAND_MAX + 4), "\r\nERROR\r\n");
}

// ---- S-register queries ------------------------------------------------------

TEST_F(ModemTest, QueryWithEchoOffIsThirteenCharactersWithTheDigitsAtTwoToFour) {
    plug();
    type("ATE0\r", 80 * MS, 1 * SEC);
    take();
    const int defaults[HayesModem::S_COUNT] = {0, 0,   43, 13, 10, 8, 2, 30, 2, 6, 14, 70, 50, 0,
                                               168, 0, 0,  0,  0,  0, 0, 0,  118, 7, 0, 5, 1, 0};
    for (int n = 0; n < HayesModem::S_COUNT; ++n) {
        type("ATS" + std::to_string(n) + "?\r", 80 * MS, 0);
        Nanos cr_sent = m.now();
        run(1499 * MS);
        ASSERT_EQ(port.rx.size(), 13u) << "S" << n;
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03d", defaults[n]);
        EXPECT_EQ(port.rx, "\r\n" + std::string(digits) + "\r\n\r\nOK\r\n") << "S" << n;
        // The reply follows the command within a few tens of milliseconds,
        // one character time per byte.
        Nanos ct = fmt.char_time();
        EXPECT_EQ(port.times.front() - cr_sent, ct + HayesModem::REPLY_DELAY + ct);
        for (size_t i = 1; i < port.times.size(); ++i) EXPECT_EQ(port.times[i] - port.times[i - 1], ct);
        take();
    }
}

TEST_F(ModemTest, RepliesFollowTheComputersSpeedAndFormat) {
    plug();
    for (uint32_t bps : {300u, 1200u, 2400u}) {
        fmt = fmt_for(bps);
        type("AT\r");
        ASSERT_EQ(take(), "AT\r\r\nOK\r\n") << bps;
    }
    // Seven data bits, even parity: the modem answers in the same format.
    fmt = CharFormat{48, 0x1A};
    type("AT\r");
    EXPECT_EQ(port.rx, "AT\r\r\nOK\r\n");
    EXPECT_EQ(port.fmts.back(), fmt);
    take();
    // A 2400 bps modem cannot read a computer talking at 9600.
    fmt = fmt_for(9600);
    type("AT\r");
    EXPECT_EQ(take(), "");
    ModemConfig fast{modem_profile_find("9600"), {}};
    plug(fast);
    fmt = fmt_for(19200);
    type("AT\r");
    EXPECT_EQ(take(), "AT\r\r\nOK\r\n");
}

// ---- calls, the self test and the escape ------------------------------------

TEST_F(ModemTest, LinesWhilePoweredAndCarrierOnlyWithACall) {
    plug();
    EXPECT_TRUE(port.inputs.cts);
    EXPECT_TRUE(port.inputs.dsr);
    EXPECT_FALSE(port.inputs.dcd);
    EXPECT_FALSE(port.inputs.ri);
    connect_self_test();
    EXPECT_TRUE(port.inputs.dcd);
    modem->set_power(false);
    EXPECT_EQ(port.inputs, ModemInputs{});
    type("AT\r");
    EXPECT_EQ(take(), "");
    modem->set_power(true);
    EXPECT_TRUE(port.inputs.dsr && port.inputs.cts && !port.inputs.dcd);
    type("AT\r");
    EXPECT_EQ(take(), "AT\r\r\nOK\r\n");
}

TEST_F(ModemTest, SelfTestDialAndAnswerConnectWithinTwoSecondsAndEchoEveryByte) {
    struct Case {
        const char* profile;
        uint32_t bps;
        const char* command;
        const char* connect;
    } cases[] = {
        {"2400", 2400, "AT E1 M1 Q0 X0 V1 S16=1 C1 D\r", "\r\nCONNECT\r\n"},
        {"2400", 2400, "AT E1 M0 Q0 X0 V1 S16=1 A\r", "\r\nCONNECT\r\n"},
        {"2400", 1200, "ATX1S16=1D\r", "\r\nCONNECT 1200\r\n"},
        {"1200", 1200, "ATS16=1A\r", "\r\nCONNECT 1200\r\n"},
        {"9600", 9600, "AT E1 M0 Q0 X0 V1 &B1 &M0 S16=1D\r", "\r\nCONNECT\r\n"},
        {"9600", 19200, "ATS16=1A\r", "\r\nCONNECT 9600\r\n"},
        {"14400", 19200, "ATS16=1D\r", "\r\nCONNECT 14400\r\n"},
        {"2400", 2400, "ATV0S16=1D\r", "10\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.command);
        plug(ModemConfig{modem_profile_find(c.profile), {}});
        fmt = fmt_for(c.bps);
        std::string line = c.command;
        type(line.substr(0, line.size() - 1));
        take();
        put('\r');
        Nanos sent = m.now();
        run(2 * SEC);
        ASSERT_EQ(modem->state(), HayesModem::State::online);
        EXPECT_TRUE(port.inputs.dcd);
        EXPECT_EQ(port.rx, "\r" + std::string(c.connect));
        EXPECT_GE(port.times[1] - sent, 1 * SEC);
        EXPECT_LE(port.times.back() - sent, 2 * SEC);
        take();
        // Every byte comes back unchanged, the escape character and NUL too.
        for (int b = 0; b < 256; ++b) {
            put(uint8_t(b));
            run(40 * MS);
            ASSERT_EQ(port.rx.size(), 1u) << b;
            EXPECT_EQ(uint8_t(port.rx[0]), b);
            take();
        }
    }
}

TEST_F(ModemTest, WithoutTheSelfTestThereIsNoOneToCall) {
    plug();
    type("ATDT5551234\r", 80 * MS, 0);
    run(3 * SEC);
    EXPECT_EQ(take(), "ATDT5551234\r\r\nNO DIALTONE\r\n");
    type("ATX1D5551234\r", 80 * MS, 0);
    run(20 * SEC);
    EXPECT_EQ(modem->state(), HayesModem::State::connecting);
    run(20 * SEC);
    EXPECT_EQ(take(), "ATX1D5551234\r\r\nNO CARRIER\r\n");
    type("ATA\r", 80 * MS, 0);
    run(31 * SEC);
    EXPECT_EQ(take(), "ATA\r\r\nNO CARRIER\r\n");
    // Any character abandons a call being set up.
    type("ATS16=1D\r", 80 * MS, 200 * MS);
    type("x");
    EXPECT_EQ(take(), "ATS16=1D\r\r\nNO CARRIER\r\n");
    run(3 * SEC);
    EXPECT_FALSE(port.inputs.dcd);
}

TEST_F(ModemTest, EscapeNeedsTheGuardTimeBeforeAndAfter) {
    struct Case {
        const char* what;
        Nanos before, between, after_quiet;
        bool escapes;
    } cases[] = {
        {"guard time both sides", 2500 * MS, 5 * MS, 2500 * MS, true},
        {"just over the guard time", 1001 * MS, 5 * MS, 1001 * MS, true},
        {"too soon after data", 500 * MS, 5 * MS, 2500 * MS, false},
        {"pluses too far apart", 2500 * MS, 1200 * MS, 2500 * MS, false},
        {"data right after", 2500 * MS, 5 * MS, 500 * MS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plug();
        connect_self_test();
        put('x');
        run(c.before);
        for (int i = 0; i < 3; ++i) {
            put('+');
            run(c.between);
        }
        run(c.after_quiet - c.between);
        if (c.after_quiet < 1 * SEC) put('y');
        run(2 * SEC);
        std::string expect_data = c.after_quiet < 1 * SEC ? "x+++y" : "x+++";
        if (c.escapes) {
            EXPECT_EQ(take(), expect_data + "\r\nOK\r\n");
            EXPECT_EQ(modem->state(), HayesModem::State::command);
            EXPECT_TRUE(port.inputs.dcd);  // the call stays up
            // ...and O goes back to it.
            type("ATO\r");
            EXPECT_EQ(take(), "ATO\r\r\nCONNECT 2400\r\n");
            put('z');
            run(50 * MS);
            EXPECT_EQ(take(), "z");
        } else {
            EXPECT_EQ(take(), expect_data);
            EXPECT_EQ(modem->state(), HayesModem::State::online);
        }
    }
}

TEST_F(ModemTest, GuardTimeAndEscapeCharacterFollowTheirRegisters) {
    plug();
    type("ATS12=10S2=36\r");  // 200 ms, '$'
    connect_self_test("ATS16=1D\r");
    run(300 * MS);
    for (char c : std::string("+++")) put(uint8_t(c)), run(5 * MS);
    run(300 * MS);
    EXPECT_EQ(modem->state(), HayesModem::State::online);
    for (char c : std::string("$$$")) put(uint8_t(c)), run(5 * MS);
    run(300 * MS);
    EXPECT_EQ(take(), "+++$$$\r\nOK\r\n");
    // An escape character above 127 switches the escape off.
    type("ATS2=200O\r");
    take();
    run(1500 * MS);
    for (char c : std::string("\xC8\xC8\xC8")) put(uint8_t(c)), run(5 * MS);
    run(1500 * MS);
    EXPECT_EQ(modem->state(), HayesModem::State::online);
}

TEST_F(ModemTest, DtrDropHangsUpAndReturnsToCommandMode) {
    plug();
    connect_self_test();
    set_dtr(false);
    run(100 * MS);
    EXPECT_FALSE(port.inputs.dcd);
    EXPECT_EQ(modem->state(), HayesModem::State::command);
    EXPECT_EQ(take(), "\r\nNO CARRIER\r\n");
    set_dtr(true);
    type("AT\r");
    EXPECT_EQ(take(), "AT\r\r\nOK\r\n");
    // Without a call a DTR cycle says nothing.
    set_dtr(false);
    set_dtr(true);
    run(100 * MS);
    EXPECT_EQ(take(), "");
}

// &C, &D, &W and &F: the reply to each command line, carrier detect with no
// call, and what a DTR drop does to a self-test call made afterwards.
TEST_F(ModemTest, CarrierDetectDtrAndStoredProfile) {
    enum class OnDrop { hangs_up, commands_kept_call, ignored, hangs_up_and_resets };
    struct Case {
        const char* typed;
        const char* reply;
        bool dcd_idle;
        OnDrop drop;
        bool carrier_on_fault = false;
    } cases[] = {
        {"AT\r", "AT\r\r\nOK\r\n", false, OnDrop::hangs_up},  // &C1 &D2 as they come
        {"AT&C0\r", "AT&C0\r\r\nOK\r\n", true, OnDrop::hangs_up},
        {"AT&C0&C1\r", "AT&C0&C1\r\r\nOK\r\n", false, OnDrop::hangs_up},
        {"AT&C2\r", "AT&C2\r\r\nERROR\r\n", false, OnDrop::hangs_up},
        {"AT&D0\r", "AT&D0\r\r\nOK\r\n", false, OnDrop::ignored},
        {"AT&D1\r", "AT&D1\r\r\nOK\r\n", false, OnDrop::commands_kept_call},
        {"AT&D1&D2\r", "AT&D1&D2\r\r\nOK\r\n", false, OnDrop::hangs_up},
        {"ATE0&D3\r", "ATE0&D3\r\r\nOK\r\n", false, OnDrop::hangs_up_and_resets},
        {"AT&D4\r", "AT&D4\r\r\nERROR\r\n", false, OnDrop::hangs_up},
        {"AT&C0&D0\rAT&F\r", "AT&C0&D0\r\r\nOK\r\nAT&F\r\r\nOK\r\n", false, OnDrop::hangs_up},
        {"AT&F1\r", "AT&F1\r\r\nERROR\r\n", false, OnDrop::hangs_up},
        {"AT&W1\r", "AT&W1\r\r\nERROR\r\n", false, OnDrop::hangs_up},
        // Stored, the settings outlive ATZ; &F then ATZ brings them back.
        {"AT&C0&D0E0&W\rATZ\r", "AT&C0&D0E0&W\r\r\nOK\r\n\r\nOK\r\n", true, OnDrop::ignored},
        {"AT&C0&D0&W\rAT&F\rATZ\r", "AT&C0&D0&W\r\r\nOK\r\nAT&F\r\r\nOK\r\nATZ\r\r\nOK\r\n", true, OnDrop::ignored},
        {"AT&C0&D0\rATZ\r", "AT&C0&D0\r\r\nOK\r\nATZ\r\r\nOK\r\n", false, OnDrop::hangs_up},
        // The carrier-on fault is a modem that comes up as &C0.
        {"AT\r", "AT\r\r\nOK\r\n", true, OnDrop::hangs_up, true},
        {"AT&C1\r", "AT&C1\r\r\nOK\r\n", false, OnDrop::hangs_up, true},
        {"AT&C1\rAT&F\r", "AT&C1\r\r\nOK\r\nAT&F\r\r\nOK\r\n", true, OnDrop::hangs_up, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ModemConfig cfg;
        cfg.faults.carrier_on = c.carrier_on_fault;
        plug(cfg);
        type(c.typed);
        EXPECT_EQ(take(), c.reply);
        EXPECT_EQ(port.inputs.dcd, c.dcd_idle);

        connect_self_test("ATS16=1D\r");
        set_dtr(false);
        run(100 * MS);
        switch (c.drop) {
        case OnDrop::hangs_up:
        case OnDrop::hangs_up_and_resets:
            EXPECT_FALSE(modem->carrier());
            EXPECT_EQ(modem->state(), HayesModem::State::command);
            EXPECT_EQ(port.inputs.dcd, c.dcd_idle);
            EXPECT_EQ(take(), "\r\nNO CARRIER\r\n");
            break;
        case OnDrop::commands_kept_call:
            EXPECT_TRUE(modem->carrier());
            EXPECT_TRUE(port.inputs.dcd);
            EXPECT_EQ(modem->state(), HayesModem::State::command);
            EXPECT_EQ(take(), "\r\nOK\r\n");
            break;
        case OnDrop::ignored:
            EXPECT_TRUE(modem->carrier());
            EXPECT_EQ(modem->state(), HayesModem::State::online);
            EXPECT_EQ(take(), "");
            break;
        }
        set_dtr(true);
        if (c.drop == OnDrop::commands_kept_call) {
            type("ATO\r");
            EXPECT_EQ(take(), "ATO\r\r\nCONNECT 2400\r\n");
            EXPECT_EQ(modem->state(), HayesModem::State::online);
        }
        if (c.drop == OnDrop::hangs_up_and_resets) {
            type("AT\r");
            EXPECT_EQ(take(), "AT\r\r\nOK\r\n") << "echo on again";
            EXPECT_EQ(modem->s_register(16), 0);
        }
    }
}

// The stored profile lasts as long as the plug, through power cycles.
TEST_F(ModemTest, StoredProfileSurvivesPowerOff) {
    plug();
    type("ATE0&C0&W\r");
    modem->set_power(false);
    EXPECT_FALSE(port.inputs.dcd);
    modem->set_power(true);
    run(10 * MS);
    EXPECT_TRUE(port.inputs.dcd);
    take();
    type("AT\r");
    EXPECT_EQ(take(), "\r\nOK\r\n");
}

TEST_F(ModemTest, LocalAnalogLoopbackTest) {
    plug();
    type("AT &T1\r", 80 * MS, 500 * MS);
    EXPECT_EQ(take(), "AT &T1\r\r\nCONNECT 2400\r\n");
    EXPECT_TRUE(modem->loopback_test());
    EXPECT_TRUE(port.inputs.dcd);
    put(0x55);
    run(50 * MS);
    EXPECT_EQ(take(), "\x55");
    run(2500 * MS);
    for (int i = 0; i < 3; ++i) put('+'), run(5 * MS);
    run(2500 * MS);
    EXPECT_EQ(take(), "+++\r\nOK\r\n");
    type("AT &T0\r");
    EXPECT_EQ(take(), "AT &T0\r\r\nOK\r\n");
    EXPECT_FALSE(modem->loopback_test());
    EXPECT_FALSE(port.inputs.dcd);
}

TEST_F(ModemTest, ResetEndsTheCall) {
    plug();
    connect_self_test("ATE0S16=1D\r");
    run(1500 * MS);
    for (int i = 0; i < 3; ++i) put('+'), run(5 * MS);
    run(1500 * MS);
    type("ATZ\r");
    EXPECT_EQ(take(), "+++\r\nOK\r\n\r\nOK\r\n");
    EXPECT_FALSE(port.inputs.dcd);
    EXPECT_EQ(modem->s_register(16), 0);
    type("AT\r");
    EXPECT_EQ(take(), "AT\r\r\nOK\r\n");  // echo back on after the reset
}

// ---- fault switches --------------------------------------------------------------

TEST_F(ModemTest, FaultSwitches) {
    auto with = [&](bool ModemFaults::*flag) {
        ModemConfig cfg;
        cfg.faults.*flag = true;
        plug(cfg);
    };
    // Silent: nothing ever comes back, not even the echo.
    with(&ModemFaults::silent);
    type("AT\rATI0\r");
    EXPECT_EQ(take(), "");
    // Keeps echoing commands after E0.
    with(&ModemFaults::always_echo);
    type("ATE0\rATS2?\r");
    EXPECT_EQ(take(), "ATE0\r\r\nOK\r\nATS2?\r\r\n043\r\n\r\nOK\r\n");
    // Carrier detect forced on with no call.
    with(&ModemFaults::carrier_on);
    EXPECT_TRUE(port.inputs.dcd);
    EXPECT_FALSE(modem->carrier());
    // Every data byte comes back altered; commands are unharmed.
    with(&ModemFaults::corrupt_data);
    connect_self_test();
    for (int b : {1, 2, 43, 254}) {
        put(uint8_t(b));
        run(20 * MS);
        ASSERT_EQ(port.rx.size(), 1u);
        EXPECT_NE(uint8_t(port.rx[0]), b);
        take();
    }
    // Connects, then sends nothing back.
    with(&ModemFaults::no_data_echo);
    type("ATS16=1D\r", 80 * MS, 2 * SEC);
    EXPECT_EQ(take(), "ATS16=1D\r\r\nCONNECT 2400\r\n");
    put(1);
    run(1 * SEC);
    EXPECT_EQ(take(), "");
    // Queries answer ERROR; settings still work.
    with(&ModemFaults::query_error);
    type("ATE0\rATS0?\rATS0=1\r");
    EXPECT_EQ(take(), "ATE0\r\r\nOK\r\n\r\nERROR\r\n\r\nOK\r\n");
    // No carrier even in the self test: the call ends as on a dead line,
    // while the local analog loopback still works.
    with(&ModemFaults::no_carrier);
    type("ATX0S16=1D\r", 80 * MS, 40 * SEC);
    EXPECT_EQ(take(), "ATX0S16=1D\r\r\nNO CARRIER\r\n");
    EXPECT_FALSE(port.inputs.dcd);
    type("AT&T1\r", 80 * MS, 1 * SEC);
    EXPECT_NE(take().find("CONNECT"), std::string::npos);
}

// ---- garbage on the line -----------------------------------------------------

TEST_F(ModemTest, GarbageNeverWedgesTheModem) {
    plug();
    // Mostly command characters, so that the interpreter sees every kind of
    // half-right line; a deterministic generator keeps the run repeatable.
    const std::string alphabet = "ATatSDEHIOQVXZ&TBM0123456789=?+/ \r\r\r\x08,;";
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int i = 0; i < 20000; ++i) {
        uint32_t r = next();
        uint8_t b = r % 4 ? uint8_t(alphabet[next() % alphabet.size()]) : uint8_t(next());
        put(b);
        run(Nanos(next() % 100) * MS + fmt.char_time());
        if (next() % 500 == 0) set_dtr(!(next() % 2));
        ASSERT_EQ(port.inputs.dcd, modem->carrier()) << i;
    }
    // Whatever it was left doing, a DTR cycle and a reset bring it back.
    set_dtr(false);
    set_dtr(true);
    run(1 * SEC);
    take();
    type("ATZ" + std::string(1, char(modem->s_register(3))));
    EXPECT_NE(take().find("OK"), std::string::npos);
    type("ATI0\r");
    EXPECT_EQ(take(), "ATI0\r\r\n240\r\n\r\nOK\r\n");
}

// ---- pulling the plug -----------------------------------------------------------

// What was on its way when the modem left the port never arrives, neither
// after the modem is plugged back in nor once it is gone.
TEST_F(ModemTest, LeavingThePortTakesWhatWasOnItsWay) {
    plug();
    type("ATI0\r", 80 * MS, 10 * MS);  // the echo is back, the reply still to come
    EXPECT_EQ(take(), "ATI0\r");
    modem->plug_into(nullptr);
    modem->plug_into(&port);
    run(1 * SEC);
    EXPECT_EQ(take(), "");
    // Plugged in again it works as before.
    type("AT\r");
    EXPECT_EQ(take(), "AT\r\r\nOK\r\n");

    type("ATS7?\r", 80 * MS, 10 * MS);
    take();
    put('A');  // arriving, not yet seen
    modem.reset();
    run(1 * SEC);
    EXPECT_EQ(take(), "");
}

// ---- the plug text ----------------------------------------------------------------

TEST(ModemPlugText, ParsesProfilesAndFaults) {
    struct Case {
        const char* text;
        const char* profile;
        ModemFaults faults;
    } cases[] = {
        {"modem", "2400", {}},
        {"modem:1200", "1200", {}},
        {"modem:14400", "14400", {}},
        {"modem:2400,silent", "2400", {.silent = true}},
        {"modem,carrier-on", "2400", {.carrier_on = true}},
        {"modem:1200,no-carrier", "1200", {.no_carrier = true}},
        {"modem:9600,always-echo,corrupt-data,no-data-echo,query-error", "9600",
         {.always_echo = true, .corrupt_data = true, .no_data_echo = true, .query_error = true}},
    };
    for (const auto& c : cases) {
        ModemConfig cfg;
        std::string err;
        ASSERT_TRUE(modem_plug_parse(c.text, cfg, err)) << c.text << ": " << err;
        EXPECT_STREQ(cfg.profile->name, c.profile) << c.text;
        EXPECT_EQ(cfg.faults, c.faults) << c.text;
    }
}

TEST(ModemPlugText, BadTextSaysWhatIsWrong) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "not a modem plug"},
        {"loopback", "not a modem plug"},
        {"modem:4800", "unknown modem profile \"4800\" (profiles: 1200, 2400, 9600, 14400)"},
        {"modem:", "unknown modem profile \"\""},
        {"modem:2400,loud", "unknown modem fault \"loud\" (faults: silent, always-echo"},
        {"modem:2400,,silent", "empty modem fault name"},
        {"modem,", "empty modem fault name"},
        {"Modem", "not a modem plug"},
    };
    for (const auto& c : cases) {
        ModemConfig cfg;
        std::string err;
        EXPECT_FALSE(modem_plug_parse(c.text, cfg, err)) << c.text;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.text << " -> " << err;
    }
}

}  // namespace
