// Terminal mode: one of the PCs on this terminal, its keyboard on ours.
#pragma once
#include <string>

#include "pcsim/rig.h"
#include "pcsim/terminal_loop.h"

namespace pcsim {

namespace web { class RigWeb; }

// Runs until Ctrl-] q (or every PC's prompt has ended). Returns the exit
// status; throws SetupError when stdin/stdout is no terminal. `extras` are
// further views of the same PCs; with `web` the web view is one, its new
// viewers first seeing the PC on show here.
int run_terminal(Rig& rig, const std::string& first_shown, double speed, LoopExtras extras = {},
                 web::RigWeb* web = nullptr);

}  // namespace pcsim
