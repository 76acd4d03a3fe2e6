// The program of this .COM file.
#include "tests/probe/program/probe.h"
#include "dosrt/runtime.h"

namespace {
probe::Probe the_program;
}  // namespace

pc::Program& dosrt::program() { return the_program; }
