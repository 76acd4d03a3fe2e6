/*
 * Raises IRQ0 and re-arms on each tick; times derive from the tick count, so rounding cannot
 * accumulate.
 */
#include "platform/pit.h"

#include "platform/machine.h"

namespace pc {

Pit::Pit(Machine& m) : m_(m), timer_(Timer::of<&Pit::tick>(m.events(), this)) {}

void Pit::start() { timer_.arm(tick_time(ticks_ + 1)); }

void Pit::tick() {
    ++ticks_;
    m_.raise_irq(0);
    timer_.arm(tick_time(ticks_ + 1));
}

}  // namespace pc
