#include "pcsim/programs.h"

#include <memory>

#include "diag/shell/shell.h"
#include "host/gvh.h"
#include "pcsim/shell/shell.h"
#include "pcsim/shell/term.h"
#include "platform/dos/dos.h"
#include "remote/gvr.h"
#include "title/gvtitle.h"

void register_gvh(pc::Dos& dos) {
    dos.register_program("GVH", [] { return std::make_unique<gvh::Gvh>(); });
}

void register_vandrel(pc::Dos& dos) {
    dos.register_program("VANDREL", [] { return std::make_unique<diag::Vandrel>(); });
}

void register_gvtitle(pc::Dos& dos) {
    dos.register_program("gvtitle", [] { return std::make_unique<gvtitle::Gvtitle>(); });
}

namespace gvr {

void register_gvr(pc::Dos& dos) { register_gvr(dos, GVR_RUN_MODE, GVR_CAPTURE_ENABLED); }

void register_gvr(pc::Dos& dos, uint16_t run_mode, uint16_t capture_enabled) {
    register_gvr(dos, run_mode, capture_enabled, GVR_AUTO_REPAIR);
}

void register_gvr(pc::Dos& dos, uint16_t run_mode, uint16_t capture_enabled, uint16_t auto_repair) {
    dos.register_program("GVR", [run_mode, capture_enabled, auto_repair] {
        return std::make_unique<Gvr>(run_mode, capture_enabled, auto_repair);
    });
}

}  // namespace gvr

namespace pcsim {

std::vector<std::string> package_programs() { return {"GVH", "GVR", "VANDREL", "GVTITLE"}; }

void register_programs(pc::Dos& dos, std::vector<std::string> exec_lines) {
    register_gvh(dos);
    gvr::register_gvr(dos);
    register_vandrel(dos);
    register_gvtitle(dos);
    dos.register_program("TERM", [] { return std::make_unique<Term>(); });
    auto pending = std::make_shared<std::vector<std::string>>(std::move(exec_lines));
    pc::Dos* d = &dos;
    dos.register_program("COMMAND", [d, pending] {
        Shell::Config cfg;
        cfg.exec_lines = std::move(*pending);  // only the first prompt types them
        pending->clear();
        for (auto& n : d->program_names())
            if (n != "COMMAND") cfg.programs.push_back(n);
        return std::make_unique<Shell>(std::move(cfg));
    });
}

}  // namespace pcsim
