// Terminal mode: one of the PCs on this terminal, its keyboard on ours.
#pragma once
#include <string>

#include "pcsim/rig.h"

namespace pcsim {

namespace web { class RigWeb; }

// Runs until Ctrl-] q (or every PC's prompt has ended). Returns the exit
// status; throws SetupError when stdin/stdout is no terminal. With `web` the
// web view shows the same PCs, its new viewers first seeing the PC on show
// here.
int run_terminal(Rig& rig, const std::string& first_shown, double speed, web::RigWeb* web = nullptr);

}  // namespace pcsim
