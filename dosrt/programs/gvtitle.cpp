// The program of this .COM file.
#include "title/gvtitle.h"
#include "dosrt/runtime.h"

namespace {
gvtitle::Gvtitle the_program;
}  // namespace

pc::Program& dosrt::program() { return the_program; }
