/*
 * Ties the names SPROBE and PCSTATE to factories that make a new probe object each time they are
 * called.
 */
#include <memory>

#include "platform/dos/dos.h"
#include "tests/vandrel_dosbox/pc_state.h"
#include "tests/vandrel_dosbox/sreg_probe.h"

void register_sreg_probe(pc::Dos& dos) {
    dos.register_program("SPROBE", [] { return std::make_unique<probe::SRegisterProbe>(); });
}

void register_pc_state(pc::Dos& dos) {
    dos.register_program("PCSTATE", [] { return std::make_unique<probe::PcState>(); });
}
