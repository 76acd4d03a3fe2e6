// Key-to-echo latency of a remote session, in virtual time: from a key
// struck on the remote PC to its echo, typed back by the host's prompt,
// painted on the remote screen. The baseline is the line-time bound of the
// same exchange: every byte that had to cross the line (the key packet, the
// poll, the hold byte and the update) times one character time.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "host/gvh.h"
#include "platform/com_ports.h"
#include "platform/dos/dos.h"
#include "platform/keyboard.h"
#include "platform/line_monitor.h"
#include "platform/machine.h"
#include "platform/plugs/null_modem.h"
#include "platform/simulation.h"
#include "platform/video.h"
#include "remote/gvr.h"
#include "tests/e2e/programs.h"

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
    pc::Simulation sim;
    pc::Machine host(pc::Machine::Config{"host", pc::Adapter::colour, 640});
    pc::Machine remote(pc::Machine::Config{"remote", pc::Adapter::colour, 640});
    auto& hcom = pc::ComPorts::install(host);
    auto& rcom = pc::ComPorts::install(remote);
    pc::NullModemCable cable;
    cable.connect(hcom, 2, rcom, 2);
    sim.add(host);
    sim.add(remote);
    cable.add_to(sim);
    auto dir = std::filesystem::temp_directory_path() / "gv_echo_bench";
    std::filesystem::create_directories(dir);
    auto& hdos = pc::Dos::install(host, pc::Dos::Config{dir});
    auto& rdos = pc::Dos::install(remote, pc::Dos::Config{dir});
    register_gvh(hdos);
    register_gvr(rdos, 1, 0);
    e2e::PromptStats hstats, rstats;
    hdos.register_program("PROMPT", [&] { return std::make_unique<e2e::EchoPrompt>(hstats); });
    rdos.register_program("PROMPT", [&] { return std::make_unique<e2e::EchoPrompt>(rstats); });
    pc::LineMonitor mon;
    mon.watch(host);
    mon.watch(remote);

    std::string line = " 2 " + std::to_string(baud) + " N 8 1";
    host.start([&] {
        hdos.exec("GVH", " 96" + line + " 1");
        hdos.exec("PROMPT", "");
    });
    remote.start([&] {
        rdos.exec("GVR", " 0" + line + " 1");
        rdos.exec("PROMPT", "");
    });
    sim.run_for(1 * SEC);
    remote.keyboard().press("alt+.");
    sim.run_for(10 * SEC);  // the session's first, whole picture

    const double char_time = 10.0 / baud;  // 8N1
    Result res;
    for (int k = 0; k < keys; ++k) {
        sim.run_for(300 * MS);  // quiet: the last echo is painted, polls go on
        int row = host.video().cursor_row(), col = host.video().cursor_col();
        char ch = char('a' + k % 26);
        size_t mark = mon.entries().size();
        pc::Nanos t0 = sim.now();
        remote.keyboard().type_text(std::string(1, ch));
        while (remote.video().char_at(row, col) != uint8_t(ch) && sim.now() - t0 < 5 * SEC)
            sim.run_until(sim.now() + 20 * US);
        pc::Nanos t1 = sim.now();
        // The bytes that had to cross: what the remote sent (packet and poll)
        // and the host's hold byte and update through its checksum.
        int remote_bytes = 0, host_bytes = 0;
        bool in_update = false, checksum_next = false, finished = false;
        for (size_t i = mark; i < mon.entries().size(); ++i) {
            const auto& e = mon.entries()[i];
            if (!e.tx || e.at > t1) continue;
            if (e.pc == "remote") ++remote_bytes;
            if (e.pc != "host" || finished) continue;
            if (checksum_next) {
                ++host_bytes;
                finished = true;
            } else if (in_update) {
                ++host_bytes;
                if (e.byte == gv::LINK_END) checksum_next = true;
            } else if (e.byte == gv::LINK_HOLD) {
                ++host_bytes;
            } else if (e.byte == gv::LINK_START) {
                ++host_bytes;
                in_update = true;
            }
        }
        double bound = (remote_bytes + host_bytes) * char_time;
        double latency = double(t1 - t0) / double(SEC);
        double ratio = latency / bound;
        res.min = std::min(res.min, ratio);
        res.max = std::max(res.max, ratio);
        res.sum += ratio;
        res.latency_ms += latency * 1000;
        ++res.n;
    }
    res.latency_ms /= res.n;
    std::filesystem::remove_all(dir);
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
