// Waiting a number of milliseconds on a real PC.
//
// The wait counts the input clock of the timer chip's channel 0 (1193182 Hz),
// which the BIOS keeps running for its 18.2 Hz tick: the counter is read
// again and again and what it moved on is added up, so the wait is as
// accurate as the chip, about a millisecond, whatever phase of the tick it
// starts in. A stretch in which the counter could not be read for longer
// than a tick (another program's long interrupt handler) is made up from the
// BIOS tick count, so a wait is never much shorter than asked; it may then
// be up to one tick longer.
#pragma once
#include <stdint.h>

namespace dosrt {

void delay_ms(unsigned ms);

// The BIOS tick count at 0040:006C, read whole: the timer's interrupt is
// kept out between its two words.
uint32_t bios_ticks();

}  // namespace dosrt
