// Every byte on the lines of a few fixed runs, with its virtual time in
// nanoseconds: a remote session with typing (the echo benchmark's), and busy
// pairs at 9600 and 115200 bps, with and without the 16550A's FIFOs. Two
// builds of the platform that keep what programs observe print the same text;
// bench/compare.sh diffs them.
//
//   line_trace [echo|pair9600|pair115200|fifo115200]...   (default: all)
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/remote/echo_session.h"
#include "bench/uart/busy_pair.h"

namespace {

void print(const char* name, std::vector<pc::LineMonitor::Entry> entries, pc::Nanos end) {
    // Two machines of one round record out of time order; ties keep the
    // order recorded, which the run fixes.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    std::printf("# %s: %zu bytes to %lld ns\n", name, entries.size(), (long long)end);
    for (const auto& e : entries)
        std::printf("%lld %s COM%d %s %02X\n", (long long)e.at, e.pc.c_str(), e.com, e.tx ? "tx" : "rx", e.byte);
}

void echo_session() {
    echo::Session s(9600, "gv_line_trace");
    s.open();
    for (char ch : std::string("dir /w\r")) {
        s.sim.run_for(300 * pc::MS);
        s.type_and_wait(ch);
    }
    s.sim.run_for(2 * pc::SEC);
    print("echo", s.monitor.entries(), s.sim.now());
}

void busy_pair(const char* name, busy::Line line, pc::Nanos span) {
    busy::Rig rig(1, true, line);
    pc::LineMonitor mon;
    for (auto& p : rig.pcs) mon.watch(p->m);
    rig.sim.run_until(span);
    print(name, mon.entries(), rig.sim.now());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> want(argv + 1, argv + argc);
    auto wanted = [&](const char* n) { return want.empty() || std::find(want.begin(), want.end(), n) != want.end(); };
    if (wanted("echo")) echo_session();
    if (wanted("pair9600")) busy_pair("pair9600", {}, 2 * pc::SEC);
    if (wanted("pair115200")) busy_pair("pair115200", {.divisor = 1}, 300 * pc::MS);
    if (wanted("fifo115200")) busy_pair("fifo115200", {.divisor = 1, .fifo = true}, 300 * pc::MS);
    return 0;
}
