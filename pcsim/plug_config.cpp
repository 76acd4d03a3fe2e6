/*
 * Parses a PLUG argument into a PlugConfig and turns one back into text. parse_plug tries the
 * fixed words, then the prefixes, and fills in just the fields that belong to the kind it finds;
 * text that matches nothing ends at the final throw. describe() writes the same syntax, with a
 * listener's default host spelled out.
 */
#include "pcsim/plug_config.h"

#include <stdexcept>

#include "pcsim/port_number.h"
#include "platform/plugs/modem_profile.h"

namespace pcsim {

namespace {

// `whole` serves only the message, so that the user sees the full plug and not just the port. Port
// 0 is refused unless the caller allows it, which only the listener does.
uint16_t plug_port(std::string_view s, std::string_view whole, bool zero_ok = false) {
    auto port = parse_port(s);
    if (!port || (*port == 0 && !zero_ok)) throw std::invalid_argument("bad TCP port in plug '" + std::string(whole) + "'");
    return *port;
}

}  // namespace

PlugConfig parse_plug(std::string_view text) {
    PlugConfig s;
    auto rest_after = [&](std::string_view prefix) { return text.substr(prefix.size()); };
    if (text == "none") return s;
    if (text == "loopback") { s.kind = PlugConfig::Kind::loopback; return s; }
    if (text == "pty") { s.kind = PlugConfig::Kind::pty; return s; }
    if (text.starts_with("tcp:")) {
        s.kind = PlugConfig::Kind::tcp;
        auto r = rest_after("tcp:");
        // Splitting at the last colon lets the host contain colons itself: "tcp:::1:5000" gives
        // host "::1" and port 5000.
        auto colon = r.rfind(':');
        if (colon == std::string_view::npos || colon == 0)
            throw std::invalid_argument("plug '" + std::string(text) + "' needs tcp:HOST:PORT");
        s.host = std::string(r.substr(0, colon));
        s.port = plug_port(r.substr(colon + 1), text);
        return s;
    }
    if (text.starts_with("listen:")) {
        s.kind = PlugConfig::Kind::listen;
        auto r = rest_after("listen:");
        auto colon = r.rfind(':');
        // Listeners stay on the loopback interface unless an address is named.
        s.host = "127.0.0.1";
        // With no colon the whole rest is the port, so "listen:5000" keeps 127.0.0.1.
        // "listen::5000" is refused rather than read as that default.
        if (colon != std::string_view::npos) {
            if (colon == 0)
                throw std::invalid_argument("plug '" + std::string(text) + "' has an empty host");
            s.host = std::string(r.substr(0, colon));
            r = r.substr(colon + 1);
        }
        // Port 0 takes any free port; pcsim says which.
        s.port = plug_port(r, text, true);
        return s;
    }
    if (text.starts_with("tty:")) {
        s.kind = PlugConfig::Kind::tty;
        s.path = std::string(rest_after("tty:"));
        if (s.path.empty()) throw std::invalid_argument("plug 'tty:' needs a device path");
        return s;
    }
    // The character after "modem" is part of the test, so "modemx" ends up as an unknown plug.
    if (text == "modem" || text.starts_with("modem:") || text.starts_with("modem,")) {
        s.kind = PlugConfig::Kind::modem;
        s.modem_text = std::string(text);
        // `cfg` is thrown away: this parse only makes a bad profile or fault fail now, while the
        // text itself is what the config carries on.
        pc::ModemConfig cfg;
        std::string why;
        if (!pc::modem_plug_parse(text, cfg, why))
            throw std::invalid_argument("bad modem plug '" + std::string(text) + "': " + why);
        return s;
    }
    throw std::invalid_argument("unknown plug '" + std::string(text) +
                                "' (none, loopback, tcp:HOST:PORT, listen:[HOST:]PORT, tty:PATH, pty, modem[:PROFILE][,FAULT...])");
}

std::string PlugConfig::describe() const {
    switch (kind) {
    case Kind::none: return "none";
    case Kind::loopback: return "loopback";
    case Kind::tcp: return "tcp:" + host + ":" + std::to_string(port);
    case Kind::listen: return "listen:" + host + ":" + std::to_string(port);
    case Kind::tty: return "tty:" + path;
    case Kind::pty: return "pty";
    case Kind::modem: return modem_text;
    }
    return "?";
}

}  // namespace pcsim
