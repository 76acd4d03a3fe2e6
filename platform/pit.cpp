#include "platform/pit.h"

#include "platform/machine.h"

namespace pc {

Pit::Pit(Machine& m) : m_(m) {}

void Pit::start() { schedule_next(); }

void Pit::schedule_next() {
    m_.events().schedule(tick_time(ticks_ + 1), [this] {
        if (!running_) return;
        ++ticks_;
        m_.raise_irq(0);
        schedule_next();
    });
}

}  // namespace pc
