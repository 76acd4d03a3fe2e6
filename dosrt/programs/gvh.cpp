// The program of this .COM file.
#include "host/gvh.h"
#include "dosrt/runtime.h"

namespace {
gvh::Gvh the_program;
}  // namespace

pc::Program& dosrt::program() { return the_program; }
