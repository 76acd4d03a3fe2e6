// Channel 0 of the 8253/8254 timer as the BIOS programs it: 1193182 Hz / 65536,
// about 18.2065 ticks a second, on IRQ0.
#pragma once
#include <cstdint>

#include "platform/events.h"
#include "platform/types.h"

namespace pc {

class Machine;

class Pit {
public:
    static constexpr int64_t INPUT_HZ = 1193182;
    static constexpr int64_t DIVISOR = 65536;

    explicit Pit(Machine& m);
    void start();
    // Virtual time of tick number n (n = 1 is the first tick).
    static Nanos tick_time(int64_t n) { return Nanos((__int128)n * DIVISOR * SEC / INPUT_HZ); }
    int64_t ticks() const { return ticks_; }

private:
    void tick();
    Machine& m_;
    int64_t ticks_ = 0;
    Timer timer_;
};

}  // namespace pc
