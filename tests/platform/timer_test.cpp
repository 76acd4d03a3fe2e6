/*
 * Checks the timer tick from both ends: the count and midnight flag kept in the BIOS data area,
 * and what programs see through int 1Ah, int 1Ch and direct polling. All times are virtual.
 */
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/memory.h"

using namespace pc;

namespace {

TEST(Timer, TickRateOverAThousandSeconds) {
    Machine m;
    m.run_until(1000 * SEC);
    double hz = BdaView{m.mem()}.ticks() / 1000.0;
    EXPECT_NEAR(hz, 18.2065, 18.2065 * 0.0001);
}

TEST(Timer, MidnightRollover) {
    Machine m;
    // One tick short of a full day, which is 1800B0h ticks. The next tick comes after about 55 ms,
    // inside the 60 ms run, and wraps the count to 0.
    m.mem().wr32(0x46C, 0x1800AF);
    m.run_until(60 * MS);
    EXPECT_EQ(BdaView{m.mem()}.ticks(), 0u);
    EXPECT_EQ(m.mem().rd8(0x470), 1);
}

TEST(Timer, Int1AReadsAndSetsTheCountAndHandsOutTheMidnightFlagOnce) {
    Machine m;
    m.mem().wr32(0x46C, 0x1800AF);
    m.run_until(60 * MS);  // past midnight
    Regs r;
    r.ah = 0x00;
    m.int86(0x1A, r);
    EXPECT_EQ(r.al, 1);
    EXPECT_EQ(uint32_t(r.cx) << 16 | r.dx, BdaView{m.mem()}.ticks());
    r = Regs{};
    m.int86(0x1A, r);
    EXPECT_EQ(r.al, 0) << "the first reader took the rollover";
    r = Regs{};
    r.ah = 0x01;
    // The count is passed as CX:DX, so 0012h and 3456h make 123456h.
    r.cx = 0x0012;
    r.dx = 0x3456;
    m.int86(0x1A, r);
    EXPECT_EQ(BdaView{m.mem()}.ticks(), 0x123456u);
    r = Regs{};
    r.ah = 0x02;  // the real-time clock, which this PC does not have
    m.int86(0x1A, r);
    EXPECT_TRUE(r.cf());
}

TEST(Timer, Int1CRunsEveryTick) {
    Machine m;
    int calls = 0;
    m.bind(FarPtr{0, 0x5000}, [&](Regs&) { ++calls; }, "user tick");
    m.set_vector(0x1C, FarPtr{0, 0x5000});
    m.run_until(10 * SEC);
    // 10 s at 18.2065 ticks a second is 182.07, so 182 whole ticks.
    EXPECT_EQ(calls, 182);
}

TEST(Timer, PollingLoopSeesEveryTickAndCostsLittle) {
    Machine m;
    uint32_t seen = 0;
    m.start([&] {
        uint32_t last = 0;
        while (seen < 1000) {
            Regs r;
            r.ah = 1;
            m.int86(0x16, r);
            uint16_t t = m.peekw(0x40, 0x6C);
            if (t != last) { ++seen; last = t; }
        }
    });
    ASSERT_TRUE(m.run_until_done());
    EXPECT_EQ(seen, 1000u);
    // A tick missed by the loop would have to be made up by a later one, so the end time shows
    // that none were: 1000 ticks take about 54.9 s.
    EXPECT_NEAR(double(m.now()) / SEC, 1000 / 18.2065, 0.1);
}

}  // namespace

namespace {

// A loop paced by 1 ms waits that re-reads the tick count between them runs
// about a thousand times a second; its reads are not a spin to skip over.
TEST(Timer, PacedPollingKeepsItsPace) {
    Machine m;
    int rounds = 0;
    m.start([&] {
        while (m.now() < 1 * SEC) {
            m.idle_until(m.now() + 1 * MS);
            (void)m.peekw(0x40, 0x6C);
            (void)m.peekw(0x40, 0x6C);
            ++rounds;
        }
    });
    ASSERT_TRUE(m.run_until_done());
    // If the paired reads were taken for a spin and skipped ahead to the next tick, only about 18
    // rounds would fit into the second.
    EXPECT_NEAR(rounds, 1000, 5);
}

}  // namespace
