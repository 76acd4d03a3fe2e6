// SPROBE.COM: the S-register probe the vandrel DOSBox tests run beside it.
#include "dosrt/runtime.h"
#include "tests/vandrel_dosbox/sreg_probe.h"

namespace {
probe::SRegisterProbe the_program;
}  // namespace

pc::Program& dosrt::program() { return the_program; }
