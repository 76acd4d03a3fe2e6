// Keeps virtual time in step with the wall clock, `speed` times as fast. A
// run that falls far behind (a stopped process, a slow machine) gives the
// lost time up instead of racing to catch it.
#pragma once
#include <chrono>

#include "platform/types.h"

namespace pcsim {

class Pacer {
public:
    using Clock = std::chrono::steady_clock;
    explicit Pacer(double speed = 1.0, pc::Nanos virtual_now = 0) : speed_(speed) { rebase(virtual_now); }
    void rebase(pc::Nanos virtual_now) {
        v0_ = virtual_now;
        w0_ = Clock::now();
    }
    // The virtual time that corresponds to the wall clock now.
    pc::Nanos target() const {
        auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - w0_).count();
        return v0_ + pc::Nanos(double(wall) * speed_);
    }
    // Wall milliseconds until virtual time `t` is due (0 when it is).
    int wait_ms(pc::Nanos t) const {
        pc::Nanos ahead = t - target();
        if (ahead <= 0) return 0;
        return int(double(ahead) / speed_ / double(pc::MS)) + 1;
    }
    // Gives up lag beyond `max_lag` of virtual time.
    void limit_lag(pc::Nanos virtual_now, pc::Nanos max_lag) {
        if (target() - virtual_now > max_lag) rebase(virtual_now);
    }

private:
    double speed_;
    pc::Nanos v0_ = 0;
    Clock::time_point w0_;
};

}  // namespace pcsim
