// A remote session for measuring and tracing: GVH on the host, GVR on the
// remote, a prompt that echoes keys on the host, the two PCs joined by a
// null-modem cable on COM2 and every line byte recorded.
#pragma once
#include <memory>
#include <string>

#include "host/gvh.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "remote/gvr.h"
#include "tests/e2e/programs.h"
#include "tests/support/cabled_pcs.h"

namespace echo {

struct Session : pctest::CabledPcs {
    explicit Session(int baud, const char* folder = "gv_echo_bench") : CabledPcs({.drive_c = folder}) {
        pc::Dos& hdos = host.dos;
        pc::Dos& rdos = remote.dos;
        // Registered here rather than through pcsim, so that bench/compare.sh
        // builds this file against older trees as well.
        hdos.register_program("GVH", [] { return std::make_unique<gvh::Gvh>(); });
        rdos.register_program("GVR", [] { return std::make_unique<gvr::Gvr>(1, 0); });
        hdos.register_program("PROMPT", [this] { return std::make_unique<e2e::EchoPrompt>(hstats); });
        rdos.register_program("PROMPT", [this] { return std::make_unique<e2e::EchoPrompt>(rstats); });
        std::string line = " 2 " + std::to_string(baud) + " N 8 1";
        host.m.start([&hdos, line] {
            hdos.exec("GVH", " 96" + line + " 1");
            hdos.exec("PROMPT", "");
        });
        remote.m.start([&rdos, line] {
            rdos.exec("GVR", " 0" + line + " 1");
            rdos.exec("PROMPT", "");
        });
    }

    // Loads both, pops GVR up and waits for the session's first, whole picture.
    void open() {
        sim.run_for(1 * pc::SEC);
        remote.m.keyboard().press("alt+.");
        sim.run_for(10 * pc::SEC);
    }
    // Types `ch` on the remote and runs until the host's echo of it, painted
    // at the host's cursor, shows on the remote screen (at most 5 s).
    void type_and_wait(char ch) {
        int row = host.m.video().cursor_row(), col = host.m.video().cursor_col();
        pc::Nanos t0 = sim.now();
        remote.m.keyboard().type_text(std::string(1, ch));
        while (remote.m.video().char_at(row, col) != uint8_t(ch) && sim.now() - t0 < 5 * pc::SEC)
            sim.run_until(sim.now() + 20 * pc::US);
    }

    e2e::PromptStats hstats, rstats;
};

}  // namespace echo
