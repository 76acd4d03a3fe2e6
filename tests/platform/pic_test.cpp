/*
 * Drives the interrupt controller on its own, without a machine around it. Lines are raised with
 * request(), intr() tells whether one may interrupt now, and acknowledge() moves the winner from
 * requested to in service and returns its vector. A line in service holds back itself and lower
 * priorities until an end of interrupt is written to port 20h.
 */
#include <gtest/gtest.h>

#include "platform/pic8259.h"

using pc::Pic8259;

namespace {

struct PicCase {
    const char* what;
    uint8_t imr;
    std::vector<int> requests;      // raised in this order
    std::vector<int> in_service;    // already acknowledged, lowest number first
    // Vectors start at 08h, so IRQ4 is expected as 0Ch.
    int expect_vector;              // -1: no INTR
};

TEST(Pic, PriorityMaskingAndInService) {
    const PicCase cases[] = {
        {"single request", 0x00, {3}, {}, 0x0B},
        {"IRQ0 beats IRQ1", 0x00, {1, 0}, {}, 0x08},
        {"masked request waits", 0x01, {0}, {}, -1},
        {"masked high, open low", 0x01, {0, 4}, {}, 0x0C},
        {"lower than in service waits", 0x00, {4}, {3}, -1},
        {"higher than in service nests", 0x00, {1}, {3}, 0x09},
        {"same as in service waits", 0x00, {4}, {4}, -1},
    };
    for (const auto& c : cases) {
        Pic8259 pic;
        // All lines are open during the setup, so the case's own mask, set further down, cannot
        // block it.
        pic.set_imr(0x00);
        for (int s : c.in_service) {
            pic.request(s);
            pic.acknowledge();
        }
        pic.set_imr(c.imr);
        for (int r : c.requests) pic.request(r);
        if (c.expect_vector < 0) {
            EXPECT_FALSE(pic.intr()) << c.what;
        } else {
            ASSERT_TRUE(pic.intr()) << c.what;
            EXPECT_EQ(pic.acknowledge(), c.expect_vector) << c.what;
        }
    }
}

TEST(Pic, RepeatedRequestsCollapseAndEoiClearsHighest) {
    Pic8259 pic;
    pic.set_imr(0);
    pic.request(4);
    pic.request(4);
    EXPECT_EQ(pic.acknowledge(), 0x0C);
    EXPECT_FALSE(pic.intr()) << "two requests before the acknowledge are one";
    pic.request(0);
    EXPECT_EQ(pic.acknowledge(), 0x08);
    // Bit 0 and bit 4 are both set: IRQ0 was taken while IRQ4 was still in service.
    EXPECT_EQ(pic.isr(), 0x11);
    pic.io_write(0x20, 0x20);  // non-specific EOI ends IRQ0 first
    EXPECT_EQ(pic.isr(), 0x10);
    pic.io_write(0x20, 0x20);
    EXPECT_EQ(pic.isr(), 0x00);
}

TEST(Pic, Ocw3SelectsIrrOrIsrAndMaskRegister) {
    Pic8259 pic;
    pic.io_write(0x21, 0xEF);
    EXPECT_EQ(pic.io_read(0x21), 0xEF);
    // Both requests arrive while masked and are remembered. Once the mask opens, the acknowledge
    // takes IRQ2, which leaves 20h (bit 5) requested and 04h (bit 2) in service.
    pic.request(2);
    pic.request(5);
    pic.io_write(0x21, 0x00);
    pic.acknowledge();
    pic.io_write(0x20, 0x0A);  // read IRR
    EXPECT_EQ(pic.io_read(0x20), 0x20);
    pic.io_write(0x20, 0x0B);  // read ISR
    EXPECT_EQ(pic.io_read(0x20), 0x04);
}

}  // namespace
