// PCSTATE.COM: the vector, 8259 and UART state the vandrel DOSBox tests
// compare before and after a run.
#include "dosrt/runtime.h"
#include "tests/vandrel_dosbox/pc_state.h"

namespace {
probe::PcState the_program;
}  // namespace

pc::Program& dosrt::program() { return the_program; }
