// Every program the PCs of pcsim know by name: the DOS prompt, TERM and the
// package's four programs. The one place that puts the package's programs
// into a DOS's registry; the programs' own folders hold only what goes into
// their .COM files as well.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc { class Dos; }

namespace pcsim {

// Registers COMMAND (with `exec_lines` typed after AUTOEXEC.BAT in the first
// one started), TERM and the package programs.
void register_programs(pc::Dos& dos, std::vector<std::string> exec_lines);
// The names of the package programs, as DOS knows them.
std::vector<std::string> package_programs();

}  // namespace pcsim

// Each package program on its own, for the tests and benchmarks that want
// one of them on a PC without the rest.
void register_gvh(pc::Dos& dos);
void register_vandrel(pc::Dos& dos);
void register_gvtitle(pc::Dos& dos);

namespace gvr {
// GVR as built, or (for tests) with other build-time settings; those left
// out are as built.
void register_gvr(pc::Dos& dos);
void register_gvr(pc::Dos& dos, uint16_t run_mode, uint16_t capture_enabled);
void register_gvr(pc::Dos& dos, uint16_t run_mode, uint16_t capture_enabled, uint16_t auto_repair);
}  // namespace gvr
