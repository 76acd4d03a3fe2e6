// What the user asked to plug into a COM port, as parsed from a PLUG argument
// ("none", "loopback", "tcp:HOST:PORT", "listen:[HOST:]PORT", "tty:PATH",
// "pty", "modem[:PROFILE][,FAULT...]"). Parsing only: nothing is opened here.
#pragma once
#include <string>
#include <string_view>

namespace pcsim {

struct PlugConfig {
    enum class Kind { none, loopback, tcp, listen, tty, pty, modem };
    Kind kind = Kind::none;
    std::string host;     // tcp, listen
    uint16_t port = 0;    // tcp, listen
    std::string path;     // tty
    std::string modem_text;  // modem: the whole text, for the modem's own parser

    // A plug that reaches outside the simulation: its peer keeps real time.
    bool outside_world() const {
        return kind == Kind::tcp || kind == Kind::listen || kind == Kind::tty || kind == Kind::pty;
    }
    std::string describe() const;
};

// Throws std::invalid_argument with a one-line message for a malformed PLUG.
PlugConfig parse_plug(std::string_view text);

}  // namespace pcsim
