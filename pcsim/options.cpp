/*
 * Turns the command-line arguments into an Options value, and supplies the help text, the list of
 * option names and the default drive folder. parse_options works in two passes: its loop over the
 * arguments stores run-wide values directly and queues the per-PC ones, then builds the list of
 * PCs and applies the queue to them in command-line order. An argument must be in option_names()
 * before the loop will interpret it, so a new option needs an entry there as well as a branch in
 * the loop. Failures from the plug and web address parsers are rethrown as UsageError with the
 * option's name in front.
 */
#include "pcsim/options.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "platform/plugs/modem_profile.h"

namespace pcsim {

// The pointer leads into `pcs`, so it goes stale once that vector is reassigned or grows. Null
// means no PC of that name in the current mode.
PcOptions* Options::find(const std::string& name) {
    for (auto& p : pcs)
        if (p.name == name) return &p;
    return nullptr;
}

web::WebAddress parse_web_option(const std::string& value) {
    try {
        return web::parse_web_address(value);
    } catch (const std::invalid_argument& err) {
        throw UsageError(std::string("--web: ") + err.what());
    }
}

// The modem profile and fault names are asked for at each call, so they follow the modem code; the
// rest is plain text to be kept in step with option_names() and parse_options by hand.
std::string usage_text() {
    return
        "usage: pcsim [options]          one simulated PC in this terminal\n"
        "       pcsim --pair [options]   PCs 'host' and 'remote', COM1 joined by a null-modem cable\n"
        "       pcsim --script FILE ...  the same, headless, run by a script\n"
        "\n"
        "  --com1 PLUG, --com2 PLUG      what is plugged into a COM port (one PC)\n"
        "  --host-com1 PLUG, --remote-com1 PLUG, --host-com2 ..., --remote-com2 ...  (pair mode)\n"
        "  --drive DIR                   host folder shown as drive C: (created if missing); in pair\n"
        "                                mode both PCs share it. Default: $XDG_DATA_HOME/pcsim/NAME\n"
        "                                (~/.local/share/pcsim/NAME), NAME being pc, host or remote\n"
        "  --host-drive DIR, --remote-drive DIR   the same for one PC (pair mode)\n"
        "  --mono                        monochrome adapter (mode 7)\n"
        "  --exec LINE                   command line typed at the prompt after AUTOEXEC.BAT\n"
        "  --host-exec LINE, --remote-exec LINE   the same for one PC (pair mode)\n"
        "  --show host|remote            the PC shown first (pair mode; default remote)\n"
        "  --line-log FILE               log every byte on every COM line\n"
        "  --script FILE                 run the script headless and exit (0 ok, 1 failed, 2 error)\n"
        "  --speed X                     virtual time runs X times the wall clock, 0.01 to 1000\n"
        "                                (default 1; a headless run without outside plugs runs\n"
        "                                as fast as it can)\n"
        "  --web [ADDR:]PORT             the screen in a web browser too, on 127.0.0.1 unless ADDR;\n"
        "                                pcsim prints the address to open (with its secret token)\n"
        "  --programs                    list the package programs built in, one a line\n"
        "  --help, --version\n"
        "\n"
        "PLUG is one of\n"
        "  none                  nothing plugged in (the default, but for --pair's cable)\n"
        "  loopback              a loopback plug: TxD to RxD, RTS to CTS, DTR to DSR, DCD, RI\n"
        "  tcp:HOST:PORT         a TCP peer; pcsim connects, and reconnects whenever it goes\n"
        "  listen:[HOST:]PORT    waits for one TCP peer at a time (on 127.0.0.1 unless HOST)\n"
        "  tty:PATH              a serial device of this machine\n"
        "  pty                   a new pseudo-terminal; pcsim says its path\n"
        "  modem[:PROFILE][,FAULT...]   the built-in Hayes-compatible modem\n"
        "      PROFILE: " + pc::modem_profile_names() + " (default " + pc::modem_profile_default().name + ")\n"
        "      FAULT:   " + pc::modem_fault_names() + "\n"
        "\n"
        "In the terminal, Ctrl-] then a letter: h host, r remote, b Ctrl-Break, q quit, ? keys.\n"
        "The manual (the script language, key names, the line log): man -l docs/pcsim.1\n"
        "in the source tree, or man pcsim once installed with cmake --install.\n";
}

std::string default_drive(const std::string& pc_name) {
    std::string base;
    // Only an absolute XDG_DATA_HOME counts. A relative or empty one falls through to HOME, since
    // it would otherwise place the drive under the current directory. With /data and the PC "host"
    // the result is /data/pcsim/host.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = std::string(h) + "/.local/share";
    } else {
        base = "/tmp";
    }
    return base + "/pcsim/" + pc_name;
}

const std::vector<std::string>& option_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"--pair", "--mono", "--help", "-h", "--version", "--programs",
                                      "--script", "--line-log", "--drive", "--show", "--speed", "--web"};
        // Three prefixes times four words make 12 spellings, less the bare --drive that the list
        // above already holds, so 11 names are added to its 12.
        for (const char* pc : {"", "host-", "remote-"})
            for (const char* what : {"com1", "com2", "exec", "drive"})
                if (*pc || std::string(what) != "drive") n.push_back(std::string("--") + pc + what);
        return n;
    }();
    return names;
}

Options parse_options(const std::vector<std::string>& args) {
    Options o;
    // Per-PC options are collected first and applied once the mode is known,
    // so that --pair may come anywhere on the line.
    struct PerPc { std::string pc; std::string what; std::string value; std::string opt; };
    std::vector<PerPc> per_pc;
    std::string shared_drive;
    // Options that hold one value: a second one would silently win.
    std::set<std::string> given;

    const auto& known = option_names();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (std::find(known.begin(), known.end(), a) == known.end()) {
            if (a.starts_with("-")) throw UsageError("unknown option " + a + " (try --help)");
            throw UsageError("unexpected argument '" + a + "' (try --help)");
        }
        // Takes the argument after the option, even one that starts with a dash, and moves `i`
        // past it so that the loop doesn't read it as an option. `a` stays bound to the option
        // itself, so messages made after this call still name the right one.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw UsageError("option " + a + " needs a value");
            // The exec options are exempt because their lines add up, in the order given. Repeats
            // are matched by exact spelling, so --drive and --host-drive may stand together.
            if (!a.ends_with("exec") && !given.insert(a).second) throw UsageError("option " + a + " given twice");
            return args[++i];
        };
        if (a == "--pair") o.pair = true;
        else if (a == "--mono") o.mono = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
        else if (a == "--programs") o.list_programs = true;
        else if (a == "--script") o.script = value();
        else if (a == "--line-log") o.line_log = value();
        else if (a == "--drive") shared_drive = value();
        else if (a == "--web") o.web = parse_web_option(value());
        else if (a == "--show") {
            o.show = value();
            if (o.show != "host" && o.show != "remote")
                throw UsageError("--show takes host or remote, not '" + o.show + "'");
        } else if (a == "--speed") {
            std::string v = value();
            char* end = nullptr;
            o.speed = std::strtod(v.c_str(), &end);
            // An empty value needs its own test, as strtod then stops at the terminator just as it
            // does after a good number. The range test is written as a negation so that "nan",
            // which fails both comparisons, is refused too.
            if (v.empty() || *end != '\0' || !(o.speed >= MIN_SPEED && o.speed <= MAX_SPEED))
                throw UsageError("--speed needs a number from 0.01 to 1000, not '" + v + "'");
        } else {
            // --[host-|remote-](com1|com2|exec|drive)
            std::string rest = a.substr(2), pc;
            // "host-com1" gives pc "host" (the prefix less its dash) and leaves "com1" in `rest`.
            // Without a prefix `pc` stays empty, which the second pass takes to mean the single
            // PC.
            for (const char* p : {"host-", "remote-"}) {
                if (rest.starts_with(p)) {
                    pc = std::string(p, std::char_traits<char>::length(p) - 1);
                    rest = rest.substr(pc.size() + 1);
                }
            }
            per_pc.push_back({pc, rest, value(), a});
        }
    }

    auto named = [](const char* name) {
        PcOptions p;
        p.name = name;
        return p;
    };
    if (o.pair) {
        o.pcs = {named("host"), named("remote")};
        if (o.show.empty()) o.show = "remote";
    } else {
        o.pcs = {named("pc")};
        // This must come before "pc" is filled in below: up to here a non-empty `show` can only
        // have come from the user.
        if (!o.show.empty()) throw UsageError("--show needs --pair");
        o.show = "pc";
    }
    // Set before the queue is applied, so --host-drive or --remote-drive overrides --drive for its
    // PC wherever the two stand on the line.
    for (auto& p : o.pcs) p.drive = shared_drive;

    for (auto& e : per_pc) {
        if (o.pair && e.pc.empty())
            throw UsageError("option " + e.opt + " names no PC in pair mode; use --host-" + e.what +
                             " or --remote-" + e.what);
        if (!o.pair && !e.pc.empty()) throw UsageError("option " + e.opt + " needs --pair");
        // find() can't return null here: the two checks above leave "host" or "remote" in pair
        // mode and "pc" otherwise, and those PCs were created above.
        PcOptions& pc = *o.find(o.pair ? e.pc : "pc");
        if (e.what == "exec") {
            pc.exec.push_back(e.value);
        } else if (e.what == "drive") {
            pc.drive = e.value;
        } else {
            int n = e.what == "com1" ? 0 : 1;
            try {
                // An explicit "none" still fills the optional, which keeps it distinct from an
                // unset port that gets the mode's default. In pair mode that is how a user can
                // refuse the cable.
                pc.com[n] = parse_plug(e.value);
            } catch (const std::invalid_argument& err) {
                throw UsageError(e.opt + ": " + err.what());
            }
        }
    }
    for (auto& p : o.pcs) {
        // The name is part of the default path, so without a drive option the two PCs of a pair
        // get separate folders, while a single --drive gives both the same one.
        if (p.drive.empty()) p.drive = default_drive(p.name);
        if (p.drive.empty()) throw UsageError("--drive needs a folder");
    }
    return o;
}

}  // namespace pcsim
