// --script: runs a script against the PCs without a terminal and reports.
#pragma once
#include <ostream>
#include <string>

#include "pcsim/rig.h"
#include "pcsim/script.h"

namespace pcsim {

namespace web { class RigWeb; }

// Returns 0 when every expectation held, 1 at the first that did not (with
// the script line and the screen on `err`) or when the line log cannot be
// written. Virtual time runs as fast as the host allows, or, when a PC has a
// plug to the outside world, paced to `speed` times the wall clock; the
// outside links' comings and goings are told on `err` as they happen.
// `script_name` labels the messages. With `web`, the run is paced too, the
// screens go to the web view and its viewers' keys come in; `shown` is the PC
// a new viewer sees first.
int run_script(Rig& rig, const Script& script, const std::string& script_name, std::ostream& err,
               double speed = 1.0, web::RigWeb* web = nullptr, const std::string& shown = "");

// The screen as 25 lines of UTF-8 text.
std::string screen_text_lines(const pc::Machine& m);

}  // namespace pcsim
