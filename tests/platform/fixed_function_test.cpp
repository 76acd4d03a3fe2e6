// The callable bindings and receive hooks are held in: what it takes in,
// copies and calls, without a heap.
#include <gtest/gtest.h>

#include <cstdint>

#include "kit/regs.h"

namespace {

TEST(FixedFunction, HoldsCopiesAndCallsASmallClosure) {
    int calls = 0;
    uint16_t seen = 0;
    uint16_t add = 0x10;  // a value captured by copy
    pc::Handler h = [&calls, &seen, add](pc::Regs& r) {
        ++calls;
        seen = r.ax;
        r.ax = uint16_t(r.ax + add);
        r.set_cf(true);
    };
    pc::Handler copy = h;
    pc::Handler empty;
    EXPECT_TRUE(h);
    EXPECT_FALSE(empty);
    pc::Regs r;
    r.ax = 0x1230;
    copy(r);
    h(r);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seen, 0x1240);
    EXPECT_EQ(r.ax, 0x1250);
    EXPECT_TRUE(r.cf());

    // Replacing what a callable holds, as a rebinding does.
    copy = [&calls](pc::Regs&) { calls += 100; };
    copy(r);
    h(r);
    EXPECT_EQ(calls, 103);

    pc::FixedFunction<int(int, int), 8> sum = [](int a, int b) { return a + b; };
    EXPECT_EQ(sum(2, 3), 5);
}

}  // namespace
