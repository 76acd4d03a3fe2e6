// The program of this .COM file.
#include "remote/gvr.h"
#include "dosrt/runtime.h"

namespace {
gvr::Gvr the_program;
}  // namespace

pc::Program& dosrt::program() { return the_program; }
