// The built-in modem as the diagnostic sees it: its own command channel
// (paced commands, fixed waits, a search of the receive buffer) finds what it
// looks for, and every profile identifies as the modem it is.
#include <gtest/gtest.h>

#include <functional>

#include "platform/plugs/hayes_modem.h"
#include "tests/diag/rig.h"

namespace {

using Probe = diag_test::TestVandrel;

// Runs `body` as a program on a PC whose COM1 has the modem `cfg`.
void with_modem(pc::ModemConfig cfg, std::function<void(Probe&)> body) {
    diag_test::Rig rig;
    rig.plug<pc::HayesModem>(1, cfg);
    rig.run(std::move(body));
}

TEST(ModemAndDiagnostic, EveryProfileIdentifiesAndAcceptsTheSetup) {
    struct Case {
        const char* profile;
        int baud;
        bool is_2400, is_fast;
    } cases[] = {
        {"1200", 1200, false, false},
        {"2400", 2400, true, false},
        {"9600", 9600, false, true},   // setup string with &M0
        {"9600", 2400, false, true},   // without it
        {"14400", 19200, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " at " + std::to_string(c.baud));
        with_modem({pc::modem_profile_find(c.profile), {}}, [&](Probe& p) {
            p.login.current_port = 1;
            p.login.current_baud = int16_t(c.baud);
            p.serial.port_open(unsigned(c.baud), 1);
            EXPECT_EQ(p.setup.modem_at_test(), 0);
            EXPECT_EQ(p.setup.modem_identify(), 0);
            EXPECT_EQ(p.setup.modem_is_2400, c.is_2400);
            EXPECT_EQ(p.setup.modem_is_fast, c.is_fast);
            EXPECT_EQ(p.setup.modem_identify_and_setup(), 0);
            EXPECT_EQ(p.s_registers.query_s_register("ATS2?"), 43);
            EXPECT_EQ(p.s_registers.query_s_register("ATS12?"), 50);
            p.serial.port_close();
        });
    }
}

TEST(ModemAndDiagnostic, FaultsShowAsTheDiagnosticExpects) {
    auto faulty = [](bool pc::ModemFaults::*flag) {
        pc::ModemConfig cfg;
        cfg.faults.*flag = true;
        return cfg;
    };
    // Echo that cannot be switched off, and queries that fail, both read as 0.
    for (auto flag : {&pc::ModemFaults::always_echo, &pc::ModemFaults::query_error}) {
        with_modem(faulty(flag), [](Probe& p) {
            p.serial.port_open(2400, 1);
            EXPECT_EQ(p.s_registers.query_s_register("ATS2?"), 0);
            p.serial.port_close();
        });
    }
    // A silent modem gives no "OK".
    with_modem(faulty(&pc::ModemFaults::silent), [](Probe& p) {
        p.serial.port_open(2400, 1);
        EXPECT_EQ(p.setup.modem_identify(), -1);
        p.serial.port_close();
    });
}

}  // namespace
