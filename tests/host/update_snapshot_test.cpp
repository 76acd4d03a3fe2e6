// The last-sent copy must be the snapshot the update was built from. A
// reset request followed by a poll in the same run of the UART's handler
// leaves interrupts enabled while the update is on the line, and a timer
// hook can write to the screen meanwhile; that write has not been sent.
#include <gtest/gtest.h>

#include "host_rig.h"
#include "update_reader.h"

namespace gvtest {
namespace {

TEST(UpdateSnapshot, ScreenWrittenDuringAnUpdateGoesWithTheNextPoll) {
    HostRig h;
    vector_services_install(h.m);
    h.uart.char_time = 4167 * pc::US;  // 2400 bits per second
    h.fill(' ', 7);
    for (int r = 2; r < 25; ++r)
        for (int c = 0; c < 80; ++c) h.put(r, c, uint8_t('a' + (r * 3 + c) % 26), uint8_t(1 + c % 7));

    // A clock-like program hooked to the timer tick writes into row 1.
    bool armed = false;
    int writes = 0;
    pc::FarPtr tick_hook{0x0000, 0x2000};
    h.m.bind(tick_hook, [&](pc::Regs&) {
        if (!armed) return;
        h.m.pokeb(0xB800, 160 + 2 * (writes % 80), uint8_t('0' + writes % 10));
        ++writes;
    }, "clock");

    h.run([&] {
        h.g.host_settings.send_attributes = 1;
        gv::LineSettings line;
        line.port_number = 1;
        line.baud_rate = 2400;
        h.g.serial.serial_open(line, [&](uint8_t b) { h.g.host_rx_dispatch(b); });
        h.g.setvect(0x1C, tick_hook);
    });

    armed = true;
    h.uart.sent.clear();
    h.uart.deliver({gv::LINK_RESET, gv::LINK_POLL});  // both there when the handler runs
    h.m.run_for(30 * pc::SEC);
    armed = false;
    ASSERT_TRUE(h.m.faults().empty());
    ASSERT_GT(writes, 0) << "no tick came while the update was on the line";

    auto first = updates_in(h.uart.sent);
    ASSERT_EQ(first.size(), 1u);
    Image remote{};
    ASSERT_TRUE(update_apply(first[0], remote));

    h.uart.sent.clear();
    h.uart.deliver({gv::LINK_POLL});
    h.m.run_for(5 * pc::SEC);
    auto second = updates_in(h.uart.sent);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_FALSE(second[0].headers.empty());  // it carries what the clock wrote
    ASSERT_TRUE(update_apply(second[0], remote));
    EXPECT_EQ(remote, h.screen());
}

}  // namespace
}  // namespace gvtest
