// Ctrl-Break reaches the program's handler while it waits: in a long pause,
// in a loop of short ones, and while it waits for a key.
#include <gtest/gtest.h>

#include "tests/diag/rig.h"

using namespace diag_test;
using pc::MS;
using pc::SEC;

namespace {

TEST(CtrlBreak, NoticedDuringALongPause) {
    Rig rig;
    pc::Nanos ended = 0;
    std::vector<pc::Nanos> breaks;
    rig.start([&](TestVandrel& v) {
        v.catch_breaks(rig.m);
        v.serial.pause(15000);
        ended = rig.m.now();
        breaks = v.breaks;
    });
    rig.m.run_for(2 * SEC);
    pc::Nanos pressed = rig.m.now();
    rig.press("ctrl+break");
    rig.finish();
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_LT(breaks[0] - pressed, 120 * MS);
    EXPECT_GE(ended, 15 * SEC) << "a handler that returns lets the pause go on";
}

TEST(CtrlBreak, NoticedDuringAPacedSendAndAKeyWait) {
    Rig rig;
    std::vector<pc::Nanos> breaks;
    int key = 0;
    rig.start([&](TestVandrel& v) {
        v.catch_breaks(rig.m);
        v.serial.port_set_baud(2400, 1);
        v.serial.modem_send_command("ATDT5551234");  // about a second of 80 ms pauses
        uint16_t k = v.windows.key_wait_bios();
        key = v.windows.key_wait();
        breaks = v.breaks;
        breaks.push_back(k);
    });
    rig.m.run_for(300 * MS);
    rig.press("ctrl+break");
    rig.m.run_for(2 * SEC);
    rig.press("ctrl+break");
    rig.m.run_for(1 * SEC);
    rig.press("a");
    rig.press("ctrl+break");
    rig.m.run_for(1 * SEC);
    rig.press("b");
    rig.finish();
    ASSERT_EQ(breaks.size(), 4u);
    EXPECT_LT(breaks[0], 500 * MS);
    EXPECT_EQ(breaks[3], 0x1E61) << "the key after the break";
    EXPECT_EQ(key, 'b');
}

}  // namespace
