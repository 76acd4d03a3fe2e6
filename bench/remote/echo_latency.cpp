// Key-to-echo latency of a remote session, in virtual time: from a key
// struck on the remote PC to its echo, typed back by the host's prompt,
// painted on the remote screen. The baseline is the line-time bound of the
// same exchange: every byte that had to cross the line (the key packet, the
// poll, the hold byte and the update) times one character time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/remote/echo_session.h"

namespace {

using pc::MS;
using pc::SEC;
using pc::US;

struct Result {
    double min = 1e9, max = 0, sum = 0;
    int n = 0;
    double latency_ms = 0;
};

Result measure(int baud, int keys) {
    echo::Session session(baud);
    session.open();
    pc::LineMonitor& mon = session.monitor;
    pc::Simulation& sim = session.sim;

    const double char_time = 10.0 / baud;  // 8N1
    Result res;
    for (int k = 0; k < keys; ++k) {
        sim.run_for(300 * MS);  // quiet: the last echo is painted, polls go on
        char ch = char('a' + k % 26);
        size_t mark = mon.entries().size();
        pc::Nanos t0 = sim.now();
        session.type_and_wait(ch);
        pc::Nanos t1 = sim.now();
        // The line-time bound: the time in which one side or the other was
        // sending a byte of this exchange (the rest of an update already on
        // its way, the key packet, the poll, the hold byte and the update
        // carrying the echo), as a union of character times.
        const pc::Nanos ct = pc::Nanos(char_time * double(SEC));
        std::vector<std::pair<pc::Nanos, pc::Nanos>> sending;
        for (const auto& e : mon.entries()) {
            if (!e.tx || e.at > t1 || e.at + ct <= t0) continue;
            // The host's release byte after the echo's update does not count.
            if (e.pc == "host" && e.byte == gv::LINK_RELEASE && e.at + ct > t1) continue;
            sending.emplace_back(std::max(e.at, t0), std::min(e.at + ct, t1));
        }
        std::sort(sending.begin(), sending.end());
        pc::Nanos busy = 0, covered_to = t0;
        for (auto [from, to] : sending) {
            from = std::max(from, covered_to);
            if (to > from) {
                busy += to - from;
                covered_to = to;
            }
        }
        double bound = double(busy) / double(SEC);
        double latency = double(t1 - t0) / double(SEC);
        double ratio = latency / bound;
        if (getenv("ECHO_TRACE")) {
            std::printf("key %c: %.2f ms, bound %.2f ms:", ch, latency * 1000, bound * 1000);
            for (size_t i = mark; i < mon.entries().size(); ++i) {
                const auto& e = mon.entries()[i];
                if (e.tx && e.at <= t1) std::printf(" %s%.1f:%d", e.pc == "host" ? "H" : "R", double(e.at - t0) / 1e6, e.byte);
            }
            std::printf("\n");
        }
        res.min = std::min(res.min, ratio);
        res.max = std::max(res.max, ratio);
        res.sum += ratio;
        res.latency_ms += latency * 1000;
        ++res.n;
    }
    res.latency_ms /= res.n;
    return res;
}

}  // namespace

int main() {
    std::printf("key-to-echo latency over the line-time bound (virtual time)\n");
    for (int baud : {2400, 9600}) {
        Result r = measure(baud, 20);
        std::printf("%5d bps: ratio mean %.3f  min %.3f  max %.3f  (mean latency %.1f ms, %d keys)\n", baud,
                    r.sum / r.n, r.min, r.max, r.latency_ms, r.n);
    }
    return 0;
}
