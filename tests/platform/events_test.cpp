// The event queue: order, device timers moved and cancelled by generation,
// one-shot closures of either size, and an earliest time that stays exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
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

// The queue, numbering its arms from `first`, against a plain model.
void many_timers_against_a_model(uint64_t first) {
    struct Fired {
        std::vector<int>* log;
        int id;
        void fired() { log->push_back(id); }
    };
    EventQueue q(first);
    std::vector<int> log;
    constexpr int N = 40;
    std::vector<Fired> owners;
    for (int i = 0; i < N; ++i) owners.push_back(Fired{&log, i});
    std::vector<Timer> timers;
    for (int i = 0; i < N; ++i) timers.push_back(Timer::of<&Fired::fired>(q, &owners[size_t(i)]));
    // The model: each timer's time and the order of its last arming, or none.
    std::vector<Nanos> when(N, -1);
    std::vector<int> order(N, 0);
    uint32_t rnd = 12345;
    auto next = [&] { return rnd = rnd * 1103515245u + 12345u, (rnd >> 16) & 0x7FFF; };
    for (int step = 0; step < 2000; ++step) {
        int i = int(next() % N);
        if (next() % 4 == 0) {
            timers[size_t(i)].cancel();
            when[size_t(i)] = -1;
        } else {
            Nanos t = Nanos(next() % 50);  // many ties
            timers[size_t(i)].arm(t);
            when[size_t(i)] = t;
            order[size_t(i)] = step;
        }
        Nanos least = NEVER;
        for (Nanos w : when)
            if (w >= 0) least = std::min(least, w);
        ASSERT_EQ(q.next_time(), least) << "step " << step;
    }
    std::vector<int> expected;
    for (int i = 0; i < N; ++i)
        if (when[size_t(i)] >= 0) expected.push_back(i);
    std::sort(expected.begin(), expected.end(), [&](int a, int b) {
        return when[size_t(a)] != when[size_t(b)] ? when[size_t(a)] < when[size_t(b)] : order[size_t(a)] < order[size_t(b)];
    });
    EXPECT_EQ(q.size(), expected.size());
    q.run_due(NEVER - 1);
    EXPECT_EQ(log, expected);
}

// Timers moved earlier and later, cancelled and re-armed anywhere in a queue
// of many: they run in the order of their last arming, against a plain model;
// also when the queue runs out of sequence numbers on the way and numbers its
// entries afresh.
TEST(Events, ManyTimersMovedAndCancelledRunInTheOrderOfTheirLastArming) {
    for (uint64_t first : {uint64_t(1), (uint64_t(1) << 40) - 700}) {
        SCOPED_TRACE(first);
        many_timers_against_a_model(first);
    }
}

}  // namespace
