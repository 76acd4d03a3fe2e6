#include "platform/simulation.h"

#include <algorithm>

#include "platform/machine.h"
#include "platform/serial_line.h"

namespace pc {

Nanos Simulation::round_length() const {
    Nanos len = NEVER;
    for (const Plug* p : links_) len = std::min(len, p->cross_machine_latency());
    return round_for(len);
}

Nanos Simulation::round_for(Nanos len) {
    if (len == NEVER) return 10 * MS;  // nothing joins the machines: rounds only pace the run
    // Modem-control lines cross at the end of a round, so a slow line's long
    // character time must not make them late by more than MAX_ROUND.
    return std::clamp(len, MIN_ROUND, MAX_ROUND);
}

void Simulation::run_until(Nanos t) {
    while (now_ < t) {
        Nanos end = std::min(t, now_ + round_length());
        for (Machine* m : machines_) m->run_until(end);
        now_ = end;
    }
}

}  // namespace pc
