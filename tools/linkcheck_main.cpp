// linkcheck: reads a line log and says whether it is a sound conversation
// between the host and the remote module.
//   linkcheck [--pc NAME] [--com N] [--pc-is host|remote] [--screen]
//             [--echo BAUD] LOGFILE
// Exit status 0 when it is, 1 when it is not, 2 for bad input.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "tools/link_check.h"

int main(int argc, char** argv) {
    using namespace linktools;
    std::string path, pc, role;
    // 0 means not given for both, so the port found in the log stands and no echo times are
    // printed.
    int com = 0, echo_baud = 0;
    bool show_screen = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference and steps it past the value, so the loop does not read that
        // value as an argument of its own. A missing value ends the program with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "linkcheck: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--pc") pc = value();
        else if (a == "--com") com = std::atoi(value().c_str());
        else if (a == "--pc-is") role = value();
        else if (a == "--screen") show_screen = true;
        else if (a == "--echo") echo_baud = std::atoi(value().c_str());
        else if (a == "--help") {
            std::puts("usage: linkcheck [--pc NAME] [--com N] [--pc-is host|remote] [--screen] [--echo BAUD] LOGFILE");
            return 0;
        } else if (path.empty() && !a.starts_with("--")) path = a;
        else {
            std::fprintf(stderr, "linkcheck: unexpected argument '%s'\n", a.c_str());
            return 2;
        }
    }
    if (path.empty() || (!role.empty() && role != "host" && role != "remote") || com < 0 || com > 4 ||
        echo_baud < 0) {
        std::fprintf(stderr, "usage: linkcheck [--pc NAME] [--com N] [--pc-is host|remote] [--screen] [--echo BAUD] LOGFILE\n");
        return 2;
    }
    try {
        auto log = read_line_log_file(path);
        std::string why;
        auto view = default_view(log, &why);
        // A log that does not show its roles can still be checked if both the PC and its role are
        // named. For PCs called a and b, --pc a --pc-is host is enough, and the port is then COM1
        // unless --com says otherwise.
        if (!view && (pc.empty() || role.empty())) {
            std::fprintf(stderr, "linkcheck: %s; name --pc and --pc-is\n", why.c_str());
            return 2;
        }
        LinkView v = view.value_or(LinkView{});
        if (!pc.empty()) v.pc = pc;
        if (com) v.com = com;
        // The role was checked above to be host or remote, so anything but remote means host here.
        if (!role.empty()) v.pc_is_remote = role == "remote";
        LinkReport r = check_link(log, v);
        std::printf("%s COM%d (%s side): %s\n", v.pc.c_str(), v.com, v.pc_is_remote ? "remote" : "host",
                    r.summary().c_str());
        if (show_screen) std::fputs(r.screen_text().c_str(), stdout);
        if (echo_baud) {
            double latency = 0, bound = 0;
            auto times = echo_times(r, echo_baud);
            for (const auto& e : times) {
                latency += e.latency_ms, bound += e.bound_ms;
                const KeyPacket& k = r.keys[size_t(e.key)];
                std::printf("  key '%c' at %.3f ms: echo after %.1f ms, bound %.1f ms\n", k.character,
                            double(k.us) / 1000.0, e.latency_ms, e.bound_ms);
            }
            // With no echo found the means would divide by zero, so the line is left out. The
            // ratio of the sums equals the ratio of the means: 30 ms against 20 ms over two keys
            // prints 15.0, 10.0 and 1.50.
            if (!times.empty())
                std::printf("key to echo: %zu keys, %.1f ms mean against a line-time bound of %.1f ms: ratio %.2f\n",
                            times.size(), latency / double(times.size()), bound / double(times.size()),
                            latency / bound);
        }
        // Faults alone decide the status; slow echoes and a poll still pending at the end do not
        // change it.
        return r.ok() ? 0 : 1;
    } catch (const LogError& e) {
        std::fprintf(stderr, "linkcheck: %s\n", e.what());
        return 2;
    }
}
