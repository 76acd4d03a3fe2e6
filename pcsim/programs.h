// Every program the PCs of pcsim know by name: the DOS prompt and TERM, and
// the package's programs as they are built in.
#pragma once
#include <string>
#include <vector>

namespace pc { class Dos; }

namespace pcsim {

// Registers COMMAND (with `exec_lines` typed after AUTOEXEC.BAT in the first
// one started), TERM and the package programs.
void register_programs(pc::Dos& dos, std::vector<std::string> exec_lines);
// The names of the package programs this build has.
std::vector<std::string> package_programs();

}  // namespace pcsim
