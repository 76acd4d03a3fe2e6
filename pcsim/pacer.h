// Keeps virtual time in step with the wall clock, `speed` times as fast. A
// run that falls far behind (a stopped process, a slow machine) gives the
// lost time up instead of racing to catch it.
#pragma once
#include <chrono>
#include <functional>

#include "platform/types.h"

namespace pcsim {

class Pacer {
public:
    using Clock = std::chrono::steady_clock;
    // `wall` reads the wall clock; tests hand in a clock of their own.
    explicit Pacer(double speed = 1.0, pc::Nanos virtual_now = 0,
                   std::function<Clock::time_point()> wall = Clock::now)
        : speed_(speed), wall_(std::move(wall)) {
        rebase(virtual_now);
    }
    void rebase(pc::Nanos virtual_now) {
        v0_ = virtual_now;
        w0_ = wall_();
    }
    // The virtual time that corresponds to the wall clock now.
    pc::Nanos target() const {
        auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(wall_() - w0_).count();
        return v0_ + pc::Nanos(double(wall) * speed_);
    }
    // Wall nanoseconds until virtual time `t` is due (0 when it is).
    int64_t wait_ns(pc::Nanos t) const {
        pc::Nanos ahead = t - target();
        if (ahead <= 0) return 0;
        return int64_t(double(ahead) / speed_);
    }
    double speed() const { return speed_; }
    // The lag the front ends allow before they give it up: a stop of the
    // process or a slow turn, not a run that cannot keep up.
    static constexpr pc::Nanos MAX_LAG = 250 * pc::MS;
    // Gives up lag beyond `max_lag` of wall time. Measured on the wall clock
    // so that a fast speed's normal advance between two frames is not taken
    // for lag.
    void limit_lag(pc::Nanos virtual_now, pc::Nanos max_lag) {
        if (double(target() - virtual_now) / speed_ > double(max_lag)) rebase(virtual_now);
    }

private:
    double speed_;
    std::function<Clock::time_point()> wall_;
    pc::Nanos v0_ = 0;
    Clock::time_point w0_;
};

}  // namespace pcsim
