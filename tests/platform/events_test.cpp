// The event queue: order, device timers moved and cancelled by generation,
// one-shot closures of either size, and an earliest time that stays exact.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/events.h"

using namespace pc;

namespace {

struct Recorder {
    std::string log;
    void note(char c) { log += c; }
    void fired() { note('T'); }
};

TEST(Events, SameTimeRunsInScheduleOrderAcrossTimersAndClosures) {
    EventQueue q;
    Recorder r;
    Timer t = Timer::of<&Recorder::fired>(q, &r);
    q.schedule(20, [&] { r.note('b'); });
    t.arm(20);
    q.schedule(10, [&] { r.note('a'); });
    // A closure too big for its slot takes the general path, in the same order.
    std::array<char, 64> big{};
    big[0] = 'c';
    q.schedule(20, [&r, big] { r.note(big[0]); });
    EXPECT_EQ(q.size(), 4u);
    EXPECT_EQ(q.next_time(), 10);
    EXPECT_FALSE(q.run_due(9));
    EXPECT_TRUE(q.run_due(20));
    EXPECT_EQ(r.log, "abTc");
    EXPECT_EQ(q.next_time(), NEVER);
    EXPECT_EQ(q.size(), 0u);
}

TEST(Events, RearmMovesATimerAndCancelKeepsTheEarliestTimeExact) {
    EventQueue q;
    Recorder r;
    Timer t = Timer::of<&Recorder::fired>(q, &r);
    q.schedule(50, [&] { r.note('x'); });
    t.arm(10);
    t.arm(30);  // moved: the record for 10 is dead
    EXPECT_EQ(q.next_time(), 30);
    EXPECT_EQ(q.size(), 2u);
    EXPECT_FALSE(q.run_due(29));
    t.cancel();
    EXPECT_FALSE(t.armed());
    EXPECT_EQ(q.next_time(), 50);  // what an idle machine would skip to
    t.arm(40);
    t.arm(5);  // moved earlier
    EXPECT_EQ(q.next_time(), 5);
    q.run_due(100);
    EXPECT_EQ(r.log, "Tx");
}

TEST(Events, CancelledOrRunIdsNeverTouchALaterEvent) {
    EventQueue q;
    std::string log;
    EventQueue::Id a = q.schedule(10, [&] { log += 'a'; });
    q.cancel(a);
    EXPECT_EQ(q.next_time(), NEVER);
    // The slot is reused; the old id must not cancel the new event.
    q.schedule(20, [&] { log += 'b'; });
    q.cancel(a);
    EventQueue::Id c = q.schedule(30, [&] { log += 'c'; });
    q.run_due(30);
    q.cancel(c);  // already run
    q.schedule(40, [&] { log += 'd'; });
    q.cancel(c);
    q.cancel(0);
    q.run_due(40);
    EXPECT_EQ(log, "bcd");
}

TEST(Events, CallbacksMayScheduleAndTimersMayGoAway) {
    EventQueue q;
    std::string log;
    auto r = std::make_unique<Recorder>();
    auto t = std::make_unique<Timer>(Timer::of<&Recorder::fired>(q, r.get()));
    t->arm(15);
    q.schedule(10, [&] {
        log += 'a';
        q.schedule(10, [&] { log += 'b'; });  // due now: runs in this pass
        q.schedule(11, [&] { log += 'c'; });
    });
    EXPECT_TRUE(q.run_due(10));
    EXPECT_EQ(log, "ab");
    t.reset();  // a device destroyed with its timer armed
    EXPECT_EQ(q.next_time(), 11);
    q.run_due(100);
    EXPECT_EQ(log, "abc");
    EXPECT_EQ(r->log, "");
    // Many timers coming and going reuse slots and keep order.
    std::vector<std::unique_ptr<Timer>> timers;
    Recorder many;
    for (int i = 0; i < 50; ++i) {
        timers.push_back(std::make_unique<Timer>(Timer::of<&Recorder::fired>(q, &many)));
        timers.back()->arm(200 - i);
    }
    for (int i = 0; i < 50; i += 2) timers[size_t(i)].reset();
    q.run_due(1000);
    EXPECT_EQ(many.log, std::string(25, 'T'));
}

}  // namespace
