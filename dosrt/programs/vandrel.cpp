// The program of this .COM file.
#include "diag/shell/shell.h"
#include "dosrt/runtime.h"

namespace {
diag::Vandrel the_program;
}  // namespace

pc::Program& dosrt::program() { return the_program; }
