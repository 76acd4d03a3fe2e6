#include "platform/simulation.h"

#include <algorithm>

#include "platform/machine.h"
#include "platform/serial_line.h"

namespace pc {

Nanos Simulation::round_length() const {
    Nanos len = NEVER;
    for (const Plug* p : links_) len = std::min(len, p->cross_machine_latency());
    if (len == NEVER) len = 10 * MS;  // nothing joins the machines: rounds only pace the run
    return std::max(len, MIN_ROUND);
}

void Simulation::run_until(Nanos t) {
    while (now_ < t) {
        Nanos end = std::min(t, now_ + round_length());
        for (Machine* m : machines_) m->run_until(end);
        now_ = end;
    }
}

}  // namespace pc
