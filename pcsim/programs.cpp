/*
 * Fills a DOS program table with factories, so that a program is built when its name is run rather
 * than at startup. The package programs depend on PCSIM_HAVE_ switches, tested in both functions
 * here, so a new program needs its block in each of them to be both runnable and listed.
 */
#include "pcsim/programs.h"

#include <memory>

#include "pcsim/shell/shell.h"
#include "pcsim/shell/term.h"
#include "platform/dos/dos.h"

#if PCSIM_HAVE_GVH
#include "host/gvh.h"
#endif
#if PCSIM_HAVE_GVR
#include "remote/gvr.h"
#endif
#if PCSIM_HAVE_VANDREL
#include "diag/vandrel.h"
#endif
#if PCSIM_HAVE_GVTITLE
#include "title/gvtitle.h"
#endif
#if PCSIM_HAVE_PROBE
#include "tests/probe/program/probe.h"
#endif

namespace pcsim {

std::vector<std::string> package_programs() {
    std::vector<std::string> names;
#if PCSIM_HAVE_GVH
    names.push_back("GVH");
#endif
#if PCSIM_HAVE_GVR
    names.push_back("GVR");
#endif
#if PCSIM_HAVE_VANDREL
    names.push_back("VANDREL");
#endif
#if PCSIM_HAVE_GVTITLE
    names.push_back("GVTITLE");
#endif
    return names;
}

void register_programs(pc::Dos& dos, std::vector<std::string> exec_lines) {
#if PCSIM_HAVE_GVH
    register_gvh(dos);
#endif
#if PCSIM_HAVE_GVR
    gvr::register_gvr(dos);
#endif
#if PCSIM_HAVE_VANDREL
    register_vandrel(dos);
#endif
#if PCSIM_HAVE_GVTITLE
    register_gvtitle(dos);
#endif
#if PCSIM_HAVE_PROBE
    register_probe(dos);  // the machine-comparison probe, not part of the package
#endif
    dos.register_program("TERM", [] { return std::make_unique<Term>(); });
    // The factory can run many times, so the lines live in shared storage that the first COMMAND
    // empties; a nested COMMAND finds none.
    auto pending = std::make_shared<std::vector<std::string>>(std::move(exec_lines));
    pc::Dos* d = &dos;
    dos.register_program("COMMAND", [d, pending] {
        Shell::Config cfg;
        cfg.exec_lines = std::move(*pending);  // only the first prompt types them
        pending->clear();
        // Read when COMMAND starts, so programs registered after this call are included too.
        for (auto& n : d->program_names())
            if (n != "COMMAND") cfg.programs.push_back(n);
        return std::make_unique<Shell>(std::move(cfg));
    });
}

}  // namespace pcsim
