#include "pcsim/gvremote/remote_options.h"

#include <algorithm>
#include <stdexcept>

namespace pcsim {

namespace {

// The usual speeds a PC's UART divides 115200 into, all of which GVR takes.
constexpr int SPEEDS[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

int number(const std::string& text, const std::string& what, int lo, int hi) {
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw UsageError(what + " must be a number, not '" + text + "'");
    int v = std::stoi(text);
    if (v < lo || v > hi) throw UsageError(what + " must be " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
}

}  // namespace

const std::vector<std::string>& remote_option_names() {
    static const std::vector<std::string> names = {"--ticks", "--capture", "--web", "--help", "--version"};
    return names;
}

std::string remote_usage_text() {
    return "usage: gvremote PLUG [SPEED [PARITY DATA STOP]] [options]\n"
           "  the screen of a PC running GVH in this terminal, its keyboard on ours\n"
           "\n"
           "  PLUG            tty:DEVICE, tcp:HOST:PORT, listen:[HOST:]PORT or pty\n"
           "  SPEED           bits per second, 110 to 115200 (default 19200)\n"
           "  PARITY DATA STOP  N, E or O; 7 or 8; 1 or 2 (default N 8 1)\n"
           "  --ticks N       timer ticks (1/18.2 s) between polls of the host, 0 to 18 (default 2)\n"
           "  --capture FILE  write every update painted to FILE (Ctrl-] c turns it off and on)\n"
           "  --web [ADDR:]PORT  the host's screen in a web browser too, on 127.0.0.1 unless ADDR;\n"
           "                  gvremote prints the address to open (with its secret token)\n"
           "  --help, --version\n"
           "\n"
           "Keys: everything goes to the host; Ctrl-] then ? lists gvremote's own.\n"
           "See gvremote(1).\n";
}

std::string RemoteOptions::gvr_tail() const {
    return "0 1 " + std::to_string(speed) + " " + parity + " " + std::to_string(data_bits) + " " +
           std::to_string(stop_bits) + " " + std::to_string(ticks);
}

std::string RemoteOptions::line_text() const {
    return std::to_string(speed) + " " + std::to_string(data_bits) + parity + std::to_string(stop_bits);
}

RemoteOptions parse_remote_options(const std::vector<std::string>& args) {
    RemoteOptions o;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
        else if (a == "--ticks") o.ticks = number(value(), "--ticks", 0, 18);
        else if (a == "--capture") {
            o.capture = value();
            if (o.capture.empty()) throw UsageError("--capture needs a file name");
        } else if (a == "--web") {
            o.web = parse_web_option(value());
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') throw UsageError("unknown option " + a);
        else positional.push_back(a);
    }
    if (o.help || o.version) return o;
    if (positional.empty()) throw UsageError("which plug? (tty:DEVICE, tcp:HOST:PORT, listen:[HOST:]PORT or pty)");
    if (positional.size() != 1 && positional.size() != 2 && positional.size() != 5)
        throw UsageError("give the line as SPEED, or SPEED PARITY DATA STOP");
    try {
        o.plug = parse_plug(positional[0]);
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
    if (!o.plug.outside_world())
        throw UsageError("the plug must lead to the host: tty:DEVICE, tcp:HOST:PORT, listen:[HOST:]PORT or pty");
    if (positional.size() >= 2) {
        o.speed = number(positional[1], "SPEED", 1, 115200);
        if (std::find(std::begin(SPEEDS), std::end(SPEEDS), o.speed) == std::end(SPEEDS))
            throw UsageError("SPEED must be one of 110 150 300 600 1200 2400 4800 9600 19200 38400 57600 115200");
    }
    if (positional.size() == 5) {
        const std::string& p = positional[2];
        if (p.size() != 1 || std::string("NEOneo").find(p[0]) == std::string::npos)
            throw UsageError("PARITY must be N, E or O");
        o.parity = char(std::toupper(static_cast<unsigned char>(p[0])));
        o.data_bits = number(positional[3], "DATA", 7, 8);
        o.stop_bits = number(positional[4], "STOP", 1, 2);
    }
    return o;
}

}  // namespace pcsim
