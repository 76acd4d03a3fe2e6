// The modem's command processor: one command line after "AT", its result
// codes and information texts, dialling and answering.
#include <cctype>
#include <cstdio>

#include "platform/machine.h"
#include "platform/plugs/hayes_modem.h"

namespace pc {

namespace {

// What the classic modems come up with after a reset.
constexpr std::array<uint8_t, HayesModem::S_COUNT> S_DEFAULTS = {
    0,   0,  43, 13, 10, 8, 2, 30, 2, 6, 14, 70, 50, 0,
    170, 0,  0,  0,  0,  0, 0, 0,  118, 7, 0, 5, 1,  0,
};

constexpr Nanos RESET_TIME = 100 * MS;

// The carrier rates a connection can settle on, slowest first.
constexpr uint32_t LINE_RATES[] = {300, 1200, 2400, 4800, 7200, 9600, 12000, 14400};

}  // namespace

// Resets the live settings only; the stored profile keeps its values until &W. The constructor
// follows this with profile_store(), so a later recall has something to read.
void HayesModem::reset_settings() {
    s_ = S_DEFAULTS;
    s_[7] = profile().s7_default;
    echo_ = true;
    quiet_ = false;
    verbose_ = true;
    full_duplex_ = true;
    x_level_ = profile().max_x;
    speaker_ = 1;
    s_current_ = 0;
    // A modem built with carrier detect strapped on comes up as &C0.
    dcd_mode_ = cfg_.faults.carrier_on ? 0 : 1;
    dtr_mode_ = 2;
}

void HayesModem::profile_store() {
    // Filled by position, so the order here must match the fields of Stored; two swapped bools
    // would still compile.
    stored_ = Stored{s_, echo_, quiet_, verbose_, full_duplex_, x_level_, speaker_, dcd_mode_, dtr_mode_};
}

// Leaves the connection and the control lines alone, so a caller must run update_inputs()
// afterwards for a changed &C setting to reach the port.
void HayesModem::profile_recall() {
    s_ = stored_.s;
    echo_ = stored_.echo;
    quiet_ = stored_.quiet;
    verbose_ = stored_.verbose;
    full_duplex_ = stored_.full_duplex;
    x_level_ = stored_.x_level;
    speaker_ = stored_.speaker;
    dcd_mode_ = stored_.dcd_mode;
    dtr_mode_ = stored_.dtr_mode;
    s_current_ = 0;
}

std::string HayesModem::result_word(int code) const {
    switch (code) {
    case 0: return "OK";
    case 1: return "CONNECT";
    case 2: return "RING";
    case 3: return "NO CARRIER";
    case 4: return "ERROR";
    case 5: return "CONNECT 1200";
    case 6: return "NO DIALTONE";
    case 10: return "CONNECT 2400";
    case 11: return "CONNECT 4800";
    case 12: return "CONNECT 9600";
    case 13: return "CONNECT 7200";
    case 14: return "CONNECT 12000";
    case 15: return "CONNECT 14400";
    default: return "ERROR";
    }
}

int HayesModem::connect_code() const {
    if (x_level_ == 0) return CONNECT;
    switch (connect_bps_) {
    case 1200: return 5;
    case 2400: return 10;
    case 4800: return 11;
    case 9600: return 12;
    case 7200: return 13;
    case 12000: return 14;
    case 14400: return 15;
    default: return CONNECT;
    }
}

// Uses the S3, S4, Q and V values in force at the call, not those at delivery. OK goes out as CR
// LF OK CR LF, or as 0 CR after V0.
void HayesModem::result(int code, Nanos ready) {
    if (quiet_) return;
    std::string cr(1, char(s_[3])), lf(1, char(s_[4]));
    if (verbose_) send_text(cr + lf + result_word(code) + cr + lf, ready);
    else send_text(std::to_string(code) + cr, ready);
}

// Unlike result(), this ignores Q, so ATI and ATS7? still answer under Q1.
void HayesModem::info(std::string_view text, Nanos ready) {
    std::string cr(1, char(s_[3])), lf(1, char(s_[4]));
    if (verbose_) send_text(cr + lf + std::string(text) + cr + lf, ready);
    else send_text(std::string(text) + cr + lf, ready);
}

// Does not change state_, stop the timer or send a result: callers do what their case needs. A
// call still being set up needs timer_stop() too, or its callback would still run and might
// connect.
void HayesModem::hang_up() {
    carrier_ = false;
    analog_loopback_ = false;
    connect_bps_ = 0;
    plus_count_ = 0;
    update_inputs();
}

void HayesModem::connect(Nanos at) {
    // The call runs at the fastest rate within both the modem's line speed and the speed of the
    // computer's last command: a 14400 modem spoken to at 9600 connects at 9600. Anything below
    // 300 still gets 300.
    uint32_t top = std::min(profile().line_bps, 115200u / dte_fmt_.bps_divisor());
    connect_bps_ = LINE_RATES[0];
    for (uint32_t r : LINE_RATES)
        if (r <= top) connect_bps_ = r;
    carrier_ = true;
    state_ = State::online;
    // Silence before an escape counts from here, so with S12 at 50 an escape begun less than a
    // second after connecting is plain data.
    last_rx_ = now();
    plus_count_ = 0;
    update_inputs();
    result(connect_code(), at);
}

void HayesModem::go_online(Nanos ready) {
    if (!carrier_) {
        result(NO_CARRIER, ready);
        return;
    }
    state_ = State::online;
    last_rx_ = now();
    plus_count_ = 0;
    result(connect_code(), ready);
}

// Adds up the dialling time, then leaves one timer running to decide the outcome. The state is
// connecting until it fires, so a character received meanwhile abandons the call.
void HayesModem::start_dial(std::string_view dial, Nanos ready) {
    if (carrier_) {
        result(ERROR, ready);
        return;
    }
    Nanos dial_time = 0;
    bool pulse = false, stay_in_command = false;
    for (char raw : dial) {
        char c = char(std::toupper(uint8_t(raw)));
        if (c >= '0' && c <= '9') {
            int d = c - '0';
            // A pulse digit takes 100 ms a pulse plus a 750 ms gap, with 0 sent as ten pulses, so
            // 1750 ms; a tone digit takes twice S11, 140 ms by default.
            dial_time += pulse ? Nanos(d ? d : 10) * 100 * MS + 750 * MS : 2 * Nanos(s_[11]) * MS;
        } else if ((c == '*' || c == '#' || (c >= 'A' && c <= 'D')) && !pulse) {
            dial_time += 2 * Nanos(s_[11]) * MS;
        } else if (c == 'P') {
            pulse = true;
        } else if (c == 'T') {
            pulse = false;
        } else if (c == ',') {
            dial_time += Nanos(s_[8]) * SEC;
        } else if (c == ';') {
            stay_in_command = true;
            break;
        }
        // R (reverse), W (wait for dial tone), @ and ! change nothing here:
        // there is no telephone line to hear.
    }
    bool self_test = self_test_on();
    state_ = State::connecting;
    if (stay_in_command) {
        timer_start(ready + dial_time, [](HayesModem* m) {
            m->state_ = State::command;
            m->result(OK, m->now());
        });
    } else if (self_test) {
        // The modem hears its own carrier through the loop.
        Nanos handshake = SEC + Nanos(s_[9]) * 100 * MS;
        // With the defaults and S16=1, ATDT5 connects 1750 ms after the return: 10 for the reply
        // delay, 140 dialling, 1000 fixed and 600 from S9.
        timer_start(ready + dial_time + handshake, [](HayesModem* m) { m->connect(m->now()); });
    } else if (x_level_ == 2 || x_level_ >= 4) {
        // Listening for a dial tone on a line that is not there.
        timer_start(ready + Nanos(s_[6]) * SEC, [](HayesModem* m) {
            m->state_ = State::command;
            m->result(NO_DIALTONE, m->now());
        });
    } else {
        // Blind dialling, then the wait for a carrier that never comes.
        Nanos wait = Nanos(s_[6]) * SEC + dial_time + Nanos(s_[7]) * SEC;
        // X0, X1 and X3 end up here. With the 2400 profile, one tone digit waits 2 s for S6, 0.14
        // s dialling and 30 s for S7.
        timer_start(ready + wait, [](HayesModem* m) {
            m->state_ = State::command;
            m->result(NO_CARRIER, m->now());
        });
    }
}

// The self test (S16 bit 0) makes a call hear the modem's own carrier; a
// modem whose receiver is dead hears nothing either way.
bool HayesModem::self_test_on() const { return (s_[16] & 1) && !cfg_.faults.no_carrier; }

void HayesModem::start_answer(Nanos ready) {
    if (carrier_) {
        result(ERROR, ready);
        return;
    }
    state_ = State::connecting;
    if (self_test_on()) {
        Nanos handshake = SEC + Nanos(s_[9]) * 100 * MS;
        timer_start(ready + handshake, [](HayesModem* m) { m->connect(m->now()); });
    } else {
        timer_start(ready + Nanos(s_[7]) * SEC, [](HayesModem* m) {
            m->state_ = State::command;
            m->result(NO_CARRIER, m->now());
        });
    }
}

// Runs the commands left to right, each taking effect at once, so an error leaves the earlier ones
// applied: E0Y turns echo off, then answers ERROR. A, D, O, Z and &T1 end the line and see to
// their own result. For A/ the argument is last_line_ itself, so nothing called from here may
// change that string.
void HayesModem::execute_line(const std::string& line) {
    Nanos t = now() + REPLY_DELAY;
    size_t i = 0;
    // A number after a command letter; no digits read as 0.
    auto number = [&]() {
        int v = 0;
        while (i < line.size() && std::isdigit(uint8_t(line[i]))) {
            // The cap keeps a long digit string from overflowing int, and still exceeds the limits
            // checked below, so S99999 is an ERROR.
            v = std::min(v * 10 + (line[i] - '0'), 9999);
            ++i;
        }
        return v;
    };
    auto error = [&]() { result(ERROR, t); };

    while (i < line.size()) {
        char c = char(std::toupper(uint8_t(line[i++])));
        int n = 0;
        switch (c) {
        case 'A':
            start_answer(t);
            return;
        case 'D':
            start_dial(std::string_view(line).substr(i), t);
            return;
        case 'O':
            if (number() > 1) return error();
            go_online(t);
            return;
        case 'Z':
            if (number() != 0) return error();
            // The timer goes first, so no callback still waiting can act on the reset modem. The
            // lines are updated again after the recall because hang_up() reported them under the
            // old &C setting, and the OK comes last so that the restored Q and V settings shape
            // it.
            timer_stop();
            hang_up();
            profile_recall();
            update_inputs();
            state_ = State::command;
            result(OK, t + RESET_TIME);
            return;
        case 'E':
            if ((n = number()) > 1) return error();
            echo_ = n;
            break;
        case 'F':
            if ((n = number()) > 1) return error();
            full_duplex_ = n;
            break;
        case 'H':
            if ((n = number()) > 1) return error();
            if (n == 0) hang_up();
            break;
        case 'I':
            n = number();
            if (n == 0) info(profile().id_reply, t);
            else if (n == 1) info(profile().rom_checksum, t);
            else return error();
            break;
        case 'M':
            if ((n = number()) > 3) return error();
            speaker_ = n;
            break;
        case 'Q':
            if ((n = number()) > 1) return error();
            quiet_ = n;
            break;
        case 'V':
            if ((n = number()) > 1) return error();
            verbose_ = n;
            break;
        case 'X':
            // The limit also keeps x_level_ inside the five-entry X_CODE table that s_register()
            // indexes; the 1200 profile takes only X0 and X1.
            if ((n = number()) > profile().max_x) return error();
            x_level_ = n;
            break;
        case 'C':
            if (number() > 1) return error();
            break;
        case 'S':
            if ((n = number()) >= S_COUNT) return error();
            // The selection outlasts the line. S7=45 is really two commands, S7 and =45, and a
            // later AT=60 would write S7 again.
            s_current_ = n;
            break;
        case '=':
            if ((n = number()) > 255) return error();
            s_[s_current_] = uint8_t(n);
            break;
        case '?': {
            if (cfg_.faults.query_error) return error();
            char digits[8];
            // Goes through s_register() so that S14 and S22 show the letter settings: S14 reads
            // 170 after a factory reset and 168 once E0 is given.
            std::snprintf(digits, sizeof digits, "%03u", unsigned(s_register(s_current_)));
            info(digits, t);
            break;
        }
        case '&': {
            if (i >= line.size()) return error();
            char sub = char(std::toupper(uint8_t(line[i++])));
            n = number();
            if (sub == 'T') {
                if (n == 0) {
                    if (analog_loopback_) hang_up();
                } else if (n == 1) {
                    if (carrier_) return error();
                    // The local analog loopback test: the modem's own
                    // carrier loops back and every byte returns.
                    analog_loopback_ = true;
                    state_ = State::connecting;
                    timer_start(t, [](HayesModem* m) {
                        m->connect(m->now());
                        m->analog_loopback_ = true;
                    });
                    return;
                } else {
                    return error();
                }
            } else if (sub == 'B') {
                if (!profile().fast || n > 2) return error();
            } else if (sub == 'M') {
                if (!profile().fast || n > 5) return error();
            } else if (sub == 'F') {
                if (n != 0) return error();
                reset_settings();
                update_inputs();
            } else if (sub == 'C') {
                if (n > 1) return error();
                dcd_mode_ = n;
                update_inputs();
            } else if (sub == 'D') {
                if (n > 3) return error();
                dtr_mode_ = n;
            } else if (sub == 'W') {
                if (n != 0) return error();
                profile_store();
            } else {
                return error();
            }
            break;
        }
        default:
            return error();
        }
    }
    // One OK for the whole line, also for a bare AT. It follows the settings just made: V0 is
    // answered with 0 CR, Q1 with nothing.
    result(OK, t);
}

}  // namespace pc
