#include "dosrt/delay.h"

#include <stdint.h>

#include "dosrt/machine_io.h"

namespace dosrt {

namespace {

constexpr uint16_t PIT_COUNTER0 = 0x40;
constexpr uint16_t PIT_CONTROL = 0x43;
constexpr uint32_t PIT_HZ = 1193182;
constexpr uint32_t TICK_CLOCKS = 65536;  // the BIOS's reload value

uint16_t counter_read() {
    uint16_t flags = flags_register();
    interrupts_off();
    port_out(PIT_CONTROL, 0x00);  // latch channel 0
    uint16_t v = port_in(PIT_COUNTER0);
    v = uint16_t(v | port_in(PIT_COUNTER0) << 8);
    interrupts_restore(flags);
    return v;
}

// In the square-wave mode the BIOS sets, the counter runs down twice per
// tick, two counts per input clock, and only ever shows even values; in the
// rate generator mode it runs down once, a count per clock. An odd reading
// settles which one this is.
uint32_t counts_per_clock() {
    for (int i = 0; i < 32; ++i)
        if (counter_read() & 1) return 1;
    return 2;
}

}  // namespace

uint32_t bios_ticks() {
    uint16_t flags = flags_register();
    interrupts_off();
    uint32_t t = far_read16(0x40, 0x6C) | uint32_t(far_read16(0x40, 0x6E)) << 16;
    interrupts_restore(flags);
    return t;
}

void delay_ms(unsigned ms) {
    if (ms == 0) return;
    const uint32_t counts = counts_per_clock();
    // In 32 bits up to about an hour.
    const uint32_t want = ms * (PIT_HZ / 1000) + ms * (PIT_HZ % 1000) / 1000;
    const uint32_t start_ticks = bios_ticks();
    uint32_t clocks = 0;
    uint16_t last = counter_read();
    while (clocks < want) {
        uint16_t now = counter_read();
        // The counter counts down and reloads from 0 (65536).
        uint16_t moved = uint16_t(last - now);
        clocks += moved / counts;
        last = now;
        uint32_t ticks = bios_ticks() - start_ticks;
        if (ticks > 1 && ticks < 0x10000) {  // not across midnight's reset
            uint32_t at_least = (ticks - 1) * TICK_CLOCKS;
            if (clocks < at_least) clocks = at_least;
        }
    }
}

}  // namespace dosrt
