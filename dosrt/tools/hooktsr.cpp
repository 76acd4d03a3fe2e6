// The program of this .COM file.
#include "dosrt/runtime.h"
#include "dosrt/tools/hook_tsr.h"

namespace {
hooktsr::HookTsr the_program;
}  // namespace

pc::Program& dosrt::program() { return the_program; }
