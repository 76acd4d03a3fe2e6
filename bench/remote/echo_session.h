// A remote session for measuring and tracing: GVH on the host, GVR on the
// remote, a prompt that echoes keys on the host, the two PCs joined by a
// null-modem cable on COM2 and every line byte recorded.
#pragma once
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

namespace echo {

struct Session {
    explicit Session(int baud, const char* folder = "gv_echo_bench")
        : host(pc::Machine::Config{"host", pc::Adapter::colour, 640}),
          remote(pc::Machine::Config{"remote", pc::Adapter::colour, 640}),
          dir(std::filesystem::temp_directory_path() / folder) {
        auto& hcom = pc::ComPorts::install(host);
        auto& rcom = pc::ComPorts::install(remote);
        cable.connect(hcom, 2, rcom, 2);
        sim.add(host);
        sim.add(remote);
        cable.add_to(sim);
        std::filesystem::create_directories(dir);
        auto& hdos = pc::Dos::install(host, pc::Dos::Config{dir});
        auto& rdos = pc::Dos::install(remote, pc::Dos::Config{dir});
        // Registered here rather than through pcsim, so that bench/compare.sh
        // builds this file against older trees as well.
        hdos.register_program("GVH", [] { return std::make_unique<gvh::Gvh>(); });
        rdos.register_program("GVR", [] { return std::make_unique<gvr::Gvr>(1, 0); });
        hdos.register_program("PROMPT", [this] { return std::make_unique<e2e::EchoPrompt>(hstats); });
        rdos.register_program("PROMPT", [this] { return std::make_unique<e2e::EchoPrompt>(rstats); });
        mon.watch(host);
        mon.watch(remote);
        std::string line = " 2 " + std::to_string(baud) + " N 8 1";
        host.start([&hdos, line] {
            hdos.exec("GVH", " 96" + line + " 1");
            hdos.exec("PROMPT", "");
        });
        remote.start([&rdos, line] {
            rdos.exec("GVR", " 0" + line + " 1");
            rdos.exec("PROMPT", "");
        });
    }
    ~Session() { std::filesystem::remove_all(dir); }

    // Loads both, pops GVR up and waits for the session's first, whole picture.
    void open() {
        sim.run_for(1 * pc::SEC);
        remote.keyboard().press("alt+.");
        sim.run_for(10 * pc::SEC);
    }
    // Types `ch` on the remote and runs until the host's echo of it, painted
    // at the host's cursor, shows on the remote screen (at most 5 s).
    void type_and_wait(char ch) {
        int row = host.video().cursor_row(), col = host.video().cursor_col();
        pc::Nanos t0 = sim.now();
        remote.keyboard().type_text(std::string(1, ch));
        while (remote.video().char_at(row, col) != uint8_t(ch) && sim.now() - t0 < 5 * pc::SEC)
            sim.run_until(sim.now() + 20 * pc::US);
    }

    pc::Simulation sim;
    pc::Machine host, remote;
    pc::NullModemCable cable;
    std::filesystem::path dir;
    e2e::PromptStats hstats, rstats;
    pc::LineMonitor mon;
};

}  // namespace echo
