// What GVH and GVR cost the PCs they run on, measured on the real .COM files
// in DOSBox at fixed cycles (real time; run by hand or by bench/dos_cost.sh,
// never by the test command).
//
//   bench_dos_cost [--cycles 3000,8000,20000] [--speeds 9600,19200,115200]
//                  [--txdelay 0] [--only host|remote]
//                  NAME=DOS_DIR [NAME=DOS_DIR ...]
//
// Each NAME=DOS_DIR is a set of GVH.COM and GVR.COM (COSTLOAD.COM comes
// from this build). For every cycles and speed, the sets are measured one
// after the other, and the table shows them side by side:
//
//   host runs   GVH in DOSBox, GVR in pcsim behind a relay that logs the line
//     ticks     BIOS ticks against the wall clock while the host prints with
//               a session open (and, as the method's check, with none)
//     idle      the host CPU an open idle session takes (a busy loop's turns
//               against the same loop with GVH loaded and no session), the
//               polls a second, and so one no-change poll's cost
//     echo      key to echo against the line-time bound, keys typed one at a
//               time at the host's prompt
//   remote runs GVH and GVR each in a DOSBox, the relay between them, the
//               host rewriting its whole screen and GVR polling at once
//     paint     from a whole-screen update's last byte to GVR's next poll,
//               less the poll's own character time: decoding and painting
//     update    a whole-screen update's time on the line against its bytes'
//               line time
//     bulk      update bytes a second against the line's bytes a second,
//               every update from the first whole screen to the last
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/gv_dosbox/fixture.h"
#include "tools/line_relay.h"
#include "tools/link_log.h"

namespace {

using namespace gvdosbox;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using linktools::LineRelay;
using Clock = std::chrono::steady_clock;

struct Config {
    std::vector<int> cycles{3000, 8000, 20000};
    std::vector<int> speeds{9600, 19200, 115200};
    int txdelay = 0;
    std::string only;
    std::vector<std::pair<std::string, fs::path>> sets;
};

struct Figures {
    std::optional<double> ticks_kept, ticks_kept_alone, idle_share, polls_per_s, poll_ms, echo_ms, echo_bound_ms;
    std::optional<double> paint_ms, update_ratio, bulk_ratio;
    int host_faults = 0, remote_faults = 0, remote_updates = 0;
    std::string note;
};

// A DOSBox at fixed `cycles` running `commands`, its COM1 on 127.0.0.1:`port`
// (none: 0).
dosbox::Options pc_at(int cycles, int port, int txdelay, std::vector<std::string> commands, bool exit_at_end,
                      std::chrono::seconds limit) {
    dosbox::Options o;
    o.cycles = "fixed " + std::to_string(cycles);
    if (port) o.serial = {nullmodem_to(port) + " txdelay:" + std::to_string(txdelay)};
    o.commands = std::move(commands);
    o.exit_at_end = exit_at_end;
    o.time_limit = limit;
    return o;
}

// GVH of the set and the load program on drive C:.
void host_files(dosbox::Session& s, const fs::path& set) {
    s.put_file("GVH.COM", set / "GVH.COM");
    s.put_file("COSTLOAD.COM", dos_program("COSTLOAD.COM"));
}

std::optional<long> field(const std::optional<std::string>& text, const std::string& name) {
    if (!text) return std::nullopt;
    size_t at = text->find(name + "=");
    if (at == std::string::npos) return std::nullopt;
    return std::strtol(text->c_str() + at + name.size() + 1, nullptr, 10);
}

// The host prints for this long by the wall clock (or to its last line).
constexpr std::chrono::milliseconds PRINT_FOR = 8s;
int print_lines(int cycles) { return std::max(2001, 2001 * cycles / 3000); }

// GVH loaded, no session: the busy loop's turns, and ticks while printing.
void host_alone(int cycles, int speed, const fs::path& set, Figures& f, long& loops_alone) {
    dosbox::Session s(pc_at(cycles, 0, 0,
                            {"GVH 96 1 " + std::to_string(speed) + " N 8 1 1", "COSTLOAD SPIN 91 BASE.TXT",
                             "COSTLOAD PRINT " + std::to_string(print_lines(cycles))},
                            true, 180s));
    host_files(s, set);
    PrintTimes timer(s.drive_c(), PRINT_FOR);
    s.start();
    if (!s.wait_exit()) f.note += " alone:timeout";
    loops_alone = field(s.read("BASE.TXT"), "loops").value_or(0);
    f.ticks_kept_alone = timer.ticks_kept(s);
}

void write_script(const fs::path& p, int cycles) {
    std::ofstream s(p);
    s << "wait-text \"GV REMOTE MODULE LOADED\" 30s\n"
         "wait 1s\n"
         "key alt+.\n"
         "wait-text \"SPIN DONE IDLE\" 180s\n"
         "wait 2s\n"
         "type \"REM\"\n"
         "wait 1s\n";
    for (char c : std::string(" echos")) s << "type \"" << c << "\"\nwait 700ms\n";
    s << "key enter\n"
         "wait 1s\n"
         // A few keys at a time: a whole command typed at once can fill the
         // remote's queue of keys while an update holds the line.
         "type \"COSTLOAD\"\nwait 1s\ntype \" PRINT\"\nwait 1s\n"
         "type \" "
      << print_lines(cycles)
      << "\"\n"
         "wait 1s\n"
         "key enter\n"
         "wait-text \"PRINT DONE\" 300s\n"
         "wait 2s\n"
         "key alt+x\n"
         "wait 1s\n";
}

// The longest run of updates that carried no change: the poll rate of an
// idle session.
double idle_poll_rate(const linktools::LinkReport& r) {
    size_t best = 0, best_from = 0;
    for (size_t i = 0; i < r.updates.size();) {
        size_t j = i;
        while (j < r.updates.size() && r.updates[j].headers == 0) ++j;
        if (j - i > best) best = j - i, best_from = i;
        i = j + 1;
    }
    if (best < 10) return -1;
    double span_s = double(r.updates[best_from + best - 1].start_us - r.updates[best_from].start_us) / 1e6;
    return double(best - 1) / span_s;
}

void host_session(int cycles, int speed, const fs::path& set, int txdelay, long loops_alone, Figures& f) {
    TestFolder dir;
    fs::create_directories(dir / "remote");
    write_script(dir / "host_cost.pcs", cycles);
    std::string line = " 1 " + std::to_string(speed) + " N 8 1";
    PcsimChild pcsim(dir.path, {"--com1", "listen:127.0.0.1:0", "--drive", (dir / "remote").string(), "--exec",
                                "GVR 0" + line + " 1", "--script", (dir / "host_cost.pcs").string()});
    int pcsim_port = pcsim.listening_port(10s);
    if (!pcsim_port) {
        f.note += " pcsim:noport";
        return;
    }
    linktools::RelayEnd a, b;
    b.listen = false;
    b.port = uint16_t(pcsim_port);
    LineRelay relay(a, b, (dir / "line.log").string());

    dosbox::Session s(pc_at(cycles, relay.port(LineRelay::A), txdelay,
                            {"GVH 96" + line + " 1", "COSTLOAD SPIN 91 WARM.TXT", "COSTLOAD SPIN 91 IDLE"}, false, 400s));
    host_files(s, set);
    PrintTimes timer(s.drive_c(), PRINT_FOR);
    s.start();
    int status = pcsim.wait_exit(390s);
    if (status != 0) f.note += " pcsim:" + std::to_string(status);
    s.stop();

    linktools::LinkReport r = check_log(dir / "line.log");
    f.host_faults = int(r.faults.size());
    long loops_idle = field(s.read("IDLE"), "loops").value_or(0);
    if (loops_alone > 0 && loops_idle > 0) f.idle_share = 1.0 - double(loops_idle) / double(loops_alone);
    double rate = idle_poll_rate(r);
    if (rate > 0) {
        f.polls_per_s = rate;
        if (f.idle_share) f.poll_ms = *f.idle_share * 1000.0 / rate;
    }
    auto echo = linktools::echo_times(r, speed);
    double sum = 0, bound = 0;
    int n = 0;
    for (const auto& e : echo)
        if (e.key >= 4 && e.key < 9) sum += e.latency_ms, bound += e.bound_ms, ++n;
    if (n) f.echo_ms = sum / n, f.echo_bound_ms = bound / n;
    f.ticks_kept = timer.ticks_kept(s);
}

constexpr int PAINT_SECONDS = 20;

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void remote_paint(int cycles, int speed, const fs::path& set, int txdelay, Figures& f) {
    TestFolder dir;
    LineRelay relay(linktools::RelayEnd{}, linktools::RelayEnd{}, (dir / "line.log").string());
    std::string line = " 1 " + std::to_string(speed) + " N 8 1";

    // The first busy loop is time for the remote to open its session; the
    // painting goes on until the run is ended, after PAINT_SECONDS by the
    // wall clock (a host that loses ticks would stretch a count of ticks).
    dosbox::Session host(pc_at(cycles, relay.port(LineRelay::A), txdelay,
                               {"GVH 96" + line + " 1", "COSTLOAD SPIN 91 WAIT.TXT", "COSTLOAD PAINT 999999"}, false,
                               120s));
    host_files(host, set);

    dosbox::Options m = pc_at(cycles, relay.port(LineRelay::B), txdelay, {"GVR 0" + line + " 0"}, false, 120s);
    m.keyboard = true;
    dosbox::Session remote(m);
    remote.put_file("GVR.COM", set / "GVR.COM");

    host.start();
    remote.start();
    if (!relay.wait_connected(30000)) {
        f.note += " relay:unconnected";
        return;
    }
    std::this_thread::sleep_for(2s);
    remote.keys("alt+period");
    std::this_thread::sleep_for(std::chrono::seconds(PAINT_SECONDS));
    host.stop();
    remote.stop();

    auto bytes = linktools::read_line_log_file((dir / "line.log").string());
    linktools::LinkReport r = check_log(dir / "line.log");
    f.remote_faults = int(r.faults.size());
    const double char_us = 10.0 * 1e6 / speed;
    std::vector<double> paints, ratios;
    int64_t first_us = -1, last_us = -1;
    size_t cursor = 0;
    for (const auto& u : r.updates) {
        if (u.bytes < 1500 || u.release_us < 0 || !u.checksum_ok) continue;
        ++f.remote_updates;
        ratios.push_back(double(u.end_us - u.start_us) / (double(u.bytes - 1) * char_us));
        while (cursor < bytes.size() && bytes[cursor].us <= u.release_us) ++cursor;
        for (size_t i = cursor; i < bytes.size(); ++i)
            if (!bytes[i].tx && bytes[i].byte == gv::LINK_POLL) {
                paints.push_back((double(bytes[i].us - u.release_us) - char_us) / 1000.0);
                break;
            }
        if (first_us < 0) first_us = u.hold_us >= 0 ? u.hold_us : u.start_us;
        last_us = u.release_us;
    }
    if (!paints.empty()) f.paint_ms = median(paints);
    if (!ratios.empty()) f.update_ratio = median(ratios);
    if (last_us > first_us && f.remote_updates > 2) {
        // Every update between the first whole screen and the last counts,
        // the small ones too: their line time is in the span. The painted
        // pattern comes round again every few passes, so how many answers
        // find little changed depends on the phase between the host's polls
        // and the painting, and leaving their bytes out made the figure
        // follow that phase rather than the line's use.
        long sum_bytes = 0;
        for (const auto& u : r.updates)
            if (u.checksum_ok && u.start_us >= first_us && u.release_us >= 0 && u.release_us <= last_us)
                sum_bytes += u.bytes + 2;
        double rate = double(sum_bytes) / (double(last_us - first_us) / 1e6);
        f.bulk_ratio = rate / (speed / 10.0);
    }
}

std::string fmt(const std::optional<double>& v, const char* form) {
    if (!v) return "-";
    char b[32];
    std::snprintf(b, sizeof b, form, *v);
    return b;
}

std::vector<int> numbers(const std::string& s) {
    std::vector<int> v;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, ',');) v.push_back(std::stoi(part));
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    Config c;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--cycles") c.cycles = numbers(next());
        else if (a == "--speeds") c.speeds = numbers(next());
        else if (a == "--txdelay") c.txdelay = std::stoi(next());
        else if (a == "--only") c.only = next();
        else if (size_t eq = a.find('='); eq != std::string::npos) c.sets.push_back({a.substr(0, eq), a.substr(eq + 1)});
        else {
            std::fprintf(stderr, "usage: %s [--cycles N,..] [--speeds N,..] [--txdelay MS] [--only host|remote] NAME=DOS_DIR...\n",
                         argv[0]);
            return 2;
        }
    }
    if (c.sets.empty()) c.sets.push_back({"this", dosbox::dos_build_dir()});

    std::printf("DOSBox nullmodem txdelay:%d; host in DOSBox with pcsim's GVR (poll 1 tick), remote in DOSBox with "
                "GVH in DOSBox (poll 0), both at the cycles given\n\n",
                c.txdelay);
    std::printf("%-7s %-6s %-7s | %7s %7s | %6s %6s %7s | %7s %7s %5s | %7s %6s %5s | %s\n", "cycles", "bps", "set",
                "ticks", "alone", "idle", "poll/s", "poll ms", "echo ms", "bound", "x", "paint", "update", "bulk",
                "faults h/r, notes");
    for (int cycles : c.cycles)
        for (int speed : c.speeds)
            for (const auto& [name, dir] : c.sets) {
                Figures f;
                if (c.only != "remote") {
                    long loops_alone = 0;
                    host_alone(cycles, speed, dir, f, loops_alone);
                    host_session(cycles, speed, dir, c.txdelay, loops_alone, f);
                }
                if (c.only != "host") remote_paint(cycles, speed, dir, c.txdelay, f);
                std::optional<double> echo_x;
                if (f.echo_ms && f.echo_bound_ms) echo_x = *f.echo_ms / *f.echo_bound_ms;
                std::optional<double> kept_pct, alone_pct, idle_pct;
                if (f.ticks_kept) kept_pct = 100 * *f.ticks_kept;
                if (f.ticks_kept_alone) alone_pct = 100 * *f.ticks_kept_alone;
                if (f.idle_share) idle_pct = 100 * *f.idle_share;
                std::printf("%-7d %-6d %-7s | %6s%% %6s%% | %5s%% %6s %7s | %7s %7s %5s | %7s %6s %5s | %d/%d%s\n", cycles,
                            speed, name.c_str(), fmt(kept_pct, "%.1f").c_str(), fmt(alone_pct, "%.1f").c_str(),
                            fmt(idle_pct, "%.1f").c_str(), fmt(f.polls_per_s, "%.1f").c_str(),
                            fmt(f.poll_ms, "%.2f").c_str(), fmt(f.echo_ms, "%.1f").c_str(),
                            fmt(f.echo_bound_ms, "%.1f").c_str(), fmt(echo_x, "%.2f").c_str(),
                            fmt(f.paint_ms, "%.1f").c_str(), fmt(f.update_ratio, "%.2f").c_str(),
                            fmt(f.bulk_ratio, "%.2f").c_str(), f.host_faults, f.remote_faults, f.note.c_str());
                std::fflush(stdout);
            }
    return 0;
}
