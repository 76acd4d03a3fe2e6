// Interrupt entries a program binds its handlers to: far entry points in
// the program's code segment, one per offset the program names.
#pragma once
#include <stdint.h>

#include "kit/regs.h"

namespace dosrt {

// Whether a handler works on the interrupted code's registers. One that
// does not is called with a block that stands for none: the entry skips
// copying them in and out.
enum class IsrRegisters : uint8_t { used, unused };

// The entry for `offset` (the same one again when the offset was bound
// before, its handler replaced), or 0000:0000 when every entry is taken.
pc::FarPtr isr_bind(uint16_t offset, const pc::Handler& handler, IsrRegisters regs = IsrRegisters::used);

// Entries of this program taken so far (for the run-time's own checks).
int isr_bound_count();

}  // namespace dosrt
