// The built-in modem fed with whatever the computer sends, at any speed and
// format, with pauses (to reach the escape's guard times) and control line
// changes mixed in. Whatever it was sent, its replies stay bounded, it falls
// silent once the computer does, and after a hang-up (by DTR, or by the
// escape and ATH when it was told to ignore DTR) and a return to the factory
// settings it answers "AT" with OK again (unless it was built to be silent).
//
// The input: byte 0 the profile and faults, byte 1 the speed and format;
// then 0xFF n pauses (n + 1) x 20 ms, 0xFE n sets DTR, RTS and break from
// the bits of n, and every other byte is sent as a character.
#include <optional>
#include <string>

#include "fuzz/targets.h"
#include "platform/machine.h"
#include "platform/pit.h"
#include "platform/plugs/hayes_modem.h"

namespace gvfuzz {

namespace {

struct CountingPort : pc::PortSide {
    explicit CountingPort(pc::Machine& m) : m_(m) {}
    pc::Machine& machine() override { return m_; }
    void line_rx(uint8_t byte, pc::CharFormat) override {
        ++count;
        if (tail.size() < 4096) tail += char(byte);
    }
    void line_inputs(pc::ModemInputs) override {}

    pc::Machine& m_;
    size_t count = 0;
    std::string tail;
};

constexpr const char* PROFILES[] = {"1200", "2400", "9600", "14400"};
constexpr uint16_t DIVISORS[] = {384, 96, 48, 24, 12, 6, 3, 1};  // 300 to 115200 bps

}  // namespace

int fuzz_modem_at(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t setup = data[0], format = data[1];
    pc::ModemConfig cfg;
    cfg.profile = pc::modem_profile_find(PROFILES[setup & 3]);
    cfg.faults.silent = (setup & 0x84) == 0x84;  // rarely: a silent modem teaches little
    cfg.faults.always_echo = setup & 0x08;
    cfg.faults.carrier_on = setup & 0x10;
    cfg.faults.corrupt_data = setup & 0x20;
    cfg.faults.no_data_echo = setup & 0x40;
    cfg.faults.query_error = (setup & 0x84) == 0x80;

    static std::optional<pc::Machine> machine;  // room kept for the process
    machine.reset();
    pc::Machine& m = machine.emplace();
    m.run_on_caller();
    // Only the modem's own events matter here: with the timer stopped (and
    // every interrupt masked at the 8259), minutes of virtual time cost little.
    m.pit().stop();
    m.out(0x21, 0xFF);
    // Time passes on this context: with nothing but devices on the machine
    // there is no program code that needs a fiber of its own.
    auto wait = [&m](pc::Nanos d) { m.idle_until(m.now() + d); };
    CountingPort port(m);
    pc::HayesModem modem(cfg);
    modem.plug_into(&port);
    modem.line_outputs(m.now(), pc::ModemOutputs{true, true, false});
    wait(10 * pc::MS);

    pc::CharFormat fmt{DIVISORS[format & 7], uint8_t(format >> 3 & 0x1F)};
    size_t sent = 0;
    for (size_t i = 2; i < size; ++i) {
        uint8_t b = data[i];
        if ((b == 0xFF || b == 0xFE) && i + 1 < size) {
            uint8_t n = data[++i];
            if (b == 0xFF) wait(pc::Nanos(n + 1) * 20 * pc::MS);
            else modem.line_outputs(m.now(), pc::ModemOutputs{bool(n & 1), bool(n & 2), bool(n & 4)});
            continue;
        }
        modem.line_tx(m.now(), b, fmt);
        ++sent;
        wait(fmt.char_time());
    }
    // The replies still on their way arrive: at a slow line speed, lines full
    // of queries (and A/ repeating them) keep the modem sending for minutes,
    // and a reset typed meanwhile is answered after all of them. So wait
    // until the line has been quiet for a while.
    size_t heard = size_t(-1);
    for (int k = 0; k < 180 && heard != port.count; ++k) {
        heard = port.count;
        wait(20 * pc::SEC);
    }
    if (heard != port.count) fuzz_fail("modem_at", "still sending an hour after the last byte", data, size);
    // One command line of 40 characters holds at most 40 queries of about a
    // dozen bytes each, and A/ repeats it for two; data mode sends at most
    // two bytes for one.
    if (port.count > 64 + 320 * sent) fuzz_fail("modem_at", "replies out of all proportion", data, size);

    // Hang up by DTR, then a reset in a format every profile reads with
    // commands that none of the fuzzed line-editing characters can spoil.
    // (DTR may have been left low: raise it first, so that it really drops.)
    for (bool dtr : {true, false, true}) {
        modem.line_outputs(m.now(), pc::ModemOutputs{dtr, true, false});
        wait(50 * pc::MS);
    }
    using State = pc::HayesModem::State;
    const pc::CharFormat plain{96, 0x03};  // 1200 bps: every profile reads it
    auto type = [&](const std::string& text) {
        for (char c : text) {
            modem.line_tx(m.now(), uint8_t(c), plain);
            wait(plain.char_time());
        }
        wait(1 * pc::SEC);
    };
    // A modem told to ignore DTR (&D0) stays in its call: a character
    // abandons a call being set up, and the escape leaves a call made.
    auto to_commands = [&] {
        if (modem.state() == State::connecting) type("x");
        if (modem.state() == State::online) {
            const pc::Nanos guard = pc::Nanos(modem.s_register(12)) * 20 * pc::MS;
            wait(guard + 100 * pc::MS);
            for (int k = 0; k < 3; ++k) {
                modem.line_tx(m.now(), modem.s_register(2), plain);
                wait(plain.char_time());
            }
            wait(guard + 1 * pc::SEC);
        }
    };
    to_commands();
    // A command line the input left unfinished would take in what comes
    // next: a return ends it (whatever it then does), and what it did is
    // undone as above.
    if (modem.state() == State::command) {
        type(std::string(1, char(modem.s_register(3))));
        to_commands();
    }
    // Left in a call it cannot be taken out of (DTR ignored and no escape
    // character, or guard times too short to make one): nothing to reset.
    const bool reachable = modem.state() == State::command;
    if (reachable) {
        const char cr = char(modem.s_register(3)), bs = char(modem.s_register(5));
        auto spelt = [&](std::initializer_list<const char*> forms) {
            for (const char* f : forms) {
                const std::string t = f;
                if (t.find(cr) == std::string::npos && t.find(bs) == std::string::npos) return t;
            }
            return std::string();
        };
        // Hang up, then the factory settings: ATZ restores the stored
        // profile, which the input may have written with quiet or no echo.
        // (A return or backspace character moved onto '&' leaves no way to
        // spell the reset.)
        const std::string hang_up = spelt({"H", "h", "H0", "h0"}), factory = spelt({"&F", "&f", "&F0", "&f0"});
        if (hang_up.empty() || factory.empty()) return 0;
        type("AT" + hang_up + factory + cr);
        if (modem.state() != State::command)
            fuzz_fail("modem_at", "not reading commands after hanging up (state " + std::to_string(int(modem.state())) +
                                      ", carrier " + std::to_string(modem.carrier()) + ")", data, size);
        port.tail.clear();
        type("AT\r");
        if (!cfg.faults.silent && port.tail.find("\r\nOK\r\n") == std::string::npos)
            fuzz_fail("modem_at", "no OK for AT after a reset; it sent: " + port.tail, data, size);
    }

    // Nothing more comes once the computer is silent.
    size_t settled = port.count;
    wait(60 * pc::SEC);
    if (port.count != settled) fuzz_fail("modem_at", "still sending with nothing asked", data, size);
    return 0;
}

}  // namespace gvfuzz
