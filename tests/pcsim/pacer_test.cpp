#include <gtest/gtest.h>

#include "pcsim/pacer.h"

namespace {

using pcsim::Pacer;
using namespace std::chrono_literals;

// A wall clock the test moves by hand.
struct FakeWall {
    Pacer::Clock::time_point t{};
    std::function<Pacer::Clock::time_point()> fn() {
        return [this] { return t; };
    }
};

TEST(Pacer, TargetFollowsTheWallClockAtItsSpeed) {
    for (double speed : {1.0, 20.0, 0.5}) {
        FakeWall wall;
        Pacer p(speed, 5 * pc::SEC, wall.fn());
        wall.t += 100ms;
        EXPECT_EQ(p.target(), 5 * pc::SEC + pc::Nanos(100 * pc::MS * speed)) << speed;
        EXPECT_EQ(p.wait_ns(p.target() + pc::Nanos(speed * 10 * pc::MS)), 10 * pc::MS) << speed;
    }
}

// The lag allowance is wall time: at 20 times the wall clock a frame of
// 33 ms asks for 660 ms of virtual time, which is no lag at all.
TEST(Pacer, LagIsMeasuredOnTheWallClock) {
    FakeWall wall;
    Pacer p(20.0, 0, wall.fn());
    wall.t += 33ms;
    p.limit_lag(0, Pacer::MAX_LAG);
    EXPECT_EQ(p.target(), 660 * pc::MS) << "a frame's advance is kept";
    wall.t += 1s;  // the run stood still for a second of wall time
    p.limit_lag(0, Pacer::MAX_LAG);
    EXPECT_EQ(p.target(), 0) << "lost time is given up, not raced after";
}

}  // namespace
