// Transmitter timing: THRE and TEMT follow the character time that the divisor
// and the word format give.
#include "tests/uart/rig.h"

using namespace pc;
using namespace uart_test;

namespace {

struct Speed {
    const char* name;
    uint16_t divisor;
    uint8_t lcr;
    Nanos char_ns;  // start + data + parity + stop bits at 115200 / divisor bps
};

class ThreTiming : public testing::TestWithParam<Speed> {};

// The first byte goes out at once, though THRE comes back only a bit time
// later; the second waits in THR until the first is out, and the line is idle
// (TEMT) one character time after that.
TEST_P(ThreTiming, FollowsTheCharacterTime) {
    const Speed& sp = GetParam();
    const Nanos bit = Nanos(sp.divisor) * SEC / 115200;
    Rig rig;
    auto lsr_at = [&](Nanos t) {
        rig.m.idle_until(t - rig.m.costs().port_io);  // the read itself takes one bus cycle
        return int(rig.m.in(0x3FD));
    };
    rig.m.start([&] {
        rig.m.out(0x3FB, 0x80);
        rig.m.out(0x3F8, uint8_t(sp.divisor));
        rig.m.out(0x3F9, uint8_t(sp.divisor >> 8));
        rig.m.out(0x3FB, sp.lcr);
        rig.m.out(0x3F8, 'A');
        Nanos written = rig.m.now();
        ASSERT_EQ(rig.plug.sent.size(), 1u);
        Nanos t0 = rig.plug.sent[0].start;
        EXPECT_EQ(t0, written);
        EXPECT_EQ(lsr_at(written + bit - 2 * US), 0x00) << "THRE held for a bit time";
        EXPECT_EQ(lsr_at(written + bit + 2 * US), 0x20);
        rig.m.out(0x3F8, 'B');
        EXPECT_EQ(rig.m.in(0x3FD), 0x00);
        EXPECT_EQ(lsr_at(t0 + sp.char_ns - 2 * US), 0x00) << "THR still full just before";
        EXPECT_EQ(lsr_at(t0 + sp.char_ns + 2 * US), 0x20) << "THRE once the first byte is out";
        EXPECT_EQ(lsr_at(t0 + 2 * sp.char_ns - 2 * US), 0x20) << "still shifting the second";
        EXPECT_EQ(lsr_at(t0 + 2 * sp.char_ns + 2 * US), 0x60) << "TEMT when the line is idle";
    });
    ASSERT_TRUE(rig.m.run_until_done());
    ASSERT_EQ(rig.plug.sent.size(), 2u);
    EXPECT_EQ(rig.plug.sent[1].start - rig.plug.sent[0].start, sp.char_ns);
    EXPECT_EQ(rig.plug.sent[0].byte, 'A' & ((1 << (5 + (sp.lcr & 3))) - 1));
}

const Speed speeds[] = {
    {"Bps300_8N1", 384, 0x03, 33'333'333},
    {"Bps2400_8N1", 48, 0x03, 4'166'666},
    {"Bps9600_8N1", 12, 0x03, 1'041'666},
    {"Bps9600_7E2", 12, 0x1E, 1'145'833},  // 11 bits
    {"Bps2400_5N1half", 48, 0x04, 3'125'000},  // 7.5 bits
};

INSTANTIATE_TEST_SUITE_P(Speeds, ThreTiming, testing::ValuesIn(speeds),
                         [](const testing::TestParamInfo<Speed>& i) { return std::string(i.param.name); });

// A program polling LSR for THRE skips ahead to the moment the transmitter
// changes, instead of spinning through a character time of port reads.
TEST(UartPolling, PolledSenderKeepsTheLineFullAndCostsLittle) {
    Rig rig;
    int reads = 0;
    rig.m.start([&] {
        rig.m.out(0x3FB, 0x80);
        rig.m.out(0x3F8, 12);
        rig.m.out(0x3F9, 0);
        rig.m.out(0x3FB, 0x03);
        for (int i = 0; i < 100; ++i) {
            while (!(rig.m.in(0x3FD) & 0x20)) ++reads;
            rig.m.out(0x3F8, uint8_t(i));
        }
        rig.m.idle_until(rig.m.now() + 3 * MS);
    });
    ASSERT_TRUE(rig.m.run_until_done());
    ASSERT_EQ(rig.plug.sent.size(), 100u);
    for (size_t i = 1; i < 100; ++i) EXPECT_EQ(rig.plug.sent[i].start - rig.plug.sent[i - 1].start, 1'041'666);
    EXPECT_LT(reads, 100 * 40) << "a poll loop waits for the next event rather than spinning";
}

}  // namespace

namespace {

// A transmitter fed from its THRE interrupt keeps the line full: each byte
// moving on to the shift register raises the interrupt again.
TEST(UartInterrupts, ThreInterruptFeedsTheLineBackToBack) {
    Rig rig;
    const int count = 50;
    int next = 0, interrupts = 0;
    FarPtr isr{0x0100, 0x2000};
    rig.m.bind(isr, [&](Regs&) {
        ++interrupts;
        for (uint8_t iir = rig.m.in(0x3FA); iir != 0x01; iir = rig.m.in(0x3FA)) {
            if (iir == 0x02 && next < count) rig.m.out(0x3F8, uint8_t(next++));
            rig.m.out(0x20, 0x20);
        }
    }, "test THRE isr");
    rig.m.set_vector(0x0C, isr);
    rig.m.start([&] {
        rig.m.out(0x3FB, 0x03);
        rig.m.out(0x3FC, 0x08);
        rig.m.out(0x21, uint8_t(rig.m.in(0x21) & ~0x10));
        rig.m.out(0x3F9, 0x02);
        while (next < count || !(rig.m.in(0x3FD) & 0x40)) rig.m.idle_next();
    });
    ASSERT_TRUE(rig.m.run_until_done(10 * SEC)) << "sent " << rig.plug.sent.size() << " after " << interrupts << " interrupts";
    ASSERT_EQ(rig.plug.sent.size(), size_t(count));
    const Nanos ct = rig.u.format().char_time();
    for (int i = 1; i < count; ++i) EXPECT_EQ(rig.plug.sent[i].start - rig.plug.sent[i - 1].start, ct) << i;
    EXPECT_LE(interrupts, count + 1);
    EXPECT_EQ(rig.u.peek(Uart8250::IIR), 0x01);
}

}  // namespace
