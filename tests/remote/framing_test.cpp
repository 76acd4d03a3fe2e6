// The receive framing of GVR, byte by byte, and the key packets it sends.
#include "tests/remote/fixture.h"

namespace gvr::test {
namespace {

struct FramingCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t state;
    uint16_t hold;
    uint16_t ready;
    uint16_t length;      // rx_message_length
    int checksum_ok;      // -1: not looked at
};

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Framing, StatesFlagsAndChecksums) {
    const std::vector<FramingCase> cases = {
        {"unchanged screen, hold and release", {19, 2, 33, 33, 29, 4, 27, 20}, RX_COMPLETE, 0, 1, 5, 1},
        {"hold only", {19}, RX_IDLE, 1, 0, 0, -1},
        {"update without hold or release", {2, 33, 33, 29, 4, 27}, RX_COMPLETE, 0, 0, 5, 1},
        // Cursor bytes chosen so the XOR comes out as 4 and as 2.
        {"checksum byte 4", {2, 33, 62, 29, 4, 4}, RX_COMPLETE, 0, 0, 5, 1},
        {"checksum byte 2", {2, 33, 56, 29, 4, 2}, RX_COMPLETE, 0, 0, 5, 1},
        {"wrong checksum still completes", {2, 33, 33, 29, 4, 28}, RX_COMPLETE, 0, 0, 5, 0},
        {"hold and release inside an update are data", {2, 33, 33, 19, 20, 2, 29, 4, 27 ^ 19 ^ 20 ^ 2},
         RX_COMPLETE, 0, 0, 8, 1},
        {"release with an empty queue", {19, 20}, RX_IDLE, 0, 1, 0, -1},
        {"bytes between updates are ignored", {1, 3, 4, 5, 29, 255}, RX_IDLE, 0, 0, 0, -1},
        {"end byte missing", {19, 2, 33, 33, 29, 27, 20}, RX_IN_MESSAGE, 1, 0, 6, -1},
        {"a second update waits for the session", {2, 33, 33, 29, 4, 27, 19, 2, 34, 34, 29, 4, 27, 20},
         RX_COMPLETE, 0, 1, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemotePc pc;
        pc.run([&] { pc.feed(c.bytes); });
        Gvr& g = *pc.gvr;
        EXPECT_EQ(g.link.rx_state, c.state);
        EXPECT_EQ(g.link.host_hold, c.hold);
        EXPECT_EQ(g.link.link_ready, c.ready);
        EXPECT_EQ(g.link.rx_message_length, c.length);
        if (c.checksum_ok >= 0) {
            EXPECT_EQ(g.link.rx_checksum == g.link.rx_checksum_received, c.checksum_ok == 1);
        }
        // The ring holds the update from its start byte on.
        if (c.length) {
            EXPECT_EQ(g.link.receive_ring[0], 2);
            EXPECT_EQ(g.link.ring_count, c.length);
        }
        EXPECT_TRUE(pc.uart.sent.empty());
    }
}

TEST(Framing, RingGetRepeatsNothingWhenEmpty) {
    RemotePc pc;
    Gvr& g = *pc.gvr;
    pc.run([&] {
        pc.feed({2, 33, 33, 29, 4, 27});
        uint8_t b = 0;
        std::vector<uint8_t> got;
        while (g.link.receive_ring_get(b)) got.push_back(b);
        EXPECT_EQ(got, (std::vector<uint8_t>{2, 33, 33, 29, 4}));
        b = 99;
        EXPECT_FALSE(g.link.receive_ring_get(b));
        EXPECT_EQ(b, 99);
    });
}

TEST(Framing, FullRingLosesTheEndByte) {
    RemotePc pc;
    Gvr& g = *pc.gvr;
    pc.run([&] {
        std::vector<uint8_t> u{2, 33, 33, 29};
        u.resize(RECEIVE_RING_SIZE, 'x');
        u.push_back(4);   // the 9001st byte: no room
        u.push_back(27);
        pc.feed(u);
        EXPECT_EQ(g.link.rx_state, RX_IN_MESSAGE);
        EXPECT_EQ(g.link.ring_count, RECEIVE_RING_SIZE);
        EXPECT_EQ(g.link.rx_message_length, RECEIVE_RING_SIZE);
        // Hold and release are not recognised while the update stays open.
        pc.feed({19, 20});
        EXPECT_EQ(g.link.host_hold, 0);
        EXPECT_EQ(g.link.link_ready, 0);
    });
}

TEST(Framing, KeyPacketBytes) {
    RemotePc pc;
    pc.run([&] { pc.gvr->link.key_packet_send(0x61, 0x1E, 0x20); });
    EXPECT_EQ(pc.uart.sent, (std::vector<uint8_t>{2, 0x61, 0x1E, 0x20, 0x5F}));
}

TEST(Framing, QueuedKeysGoOutOnReleaseInOrderBeforeReady) {
    RemotePc pc;
    Gvr& g = *pc.gvr;
    std::vector<uint16_t> ready_while_sending;
    pc.uart.on_send = [&](uint8_t) { ready_while_sending.push_back(g.link.link_ready); };
    pc.run([&] {
        pc.feed({19});
        EXPECT_TRUE(g.link.key_queue_add('a', 0x1E, 0));
        EXPECT_TRUE(g.link.key_queue_add('b', 0x30, 0x20));
        EXPECT_TRUE(g.link.key_queue_add(0, 0x3B, 2));
        EXPECT_TRUE(pc.uart.sent.empty());
        pc.feed({2, 33, 33, 29, 4, 27});  // the update itself sends nothing
        EXPECT_TRUE(pc.uart.sent.empty());
        pc.feed({20});
    });
    EXPECT_EQ(pc.uart.sent, (std::vector<uint8_t>{2, 'a', 0x1E, 0, 'a' ^ 0x1E,      //
                                                  2, 'b', 0x30, 0x20, 'b' ^ 0x30 ^ 0x20,  //
                                                  2, 0, 0x3B, 2, 0x3B ^ 2}));
    for (uint16_t r : ready_while_sending) EXPECT_EQ(r, 0);
    EXPECT_EQ(g.link.link_ready, 1);
    EXPECT_EQ(g.link.host_hold, 0);
    EXPECT_EQ(g.link.key_queue_count, 0);
}

// The release byte can come in after the session looked for a complete
// update and before it polls; the update is then painted while the next
// poll is already out. Painting it must not make the session ready, or a
// key and another poll would go out into the hold that answers that poll.
TEST(Framing, UpdatePaintedAfterTheNextPollLeavesTheSessionWaiting) {
    RemotePc pc;
    Gvr& g = *pc.gvr;
    pc.run([&] {
        pc.feed({19, 2, 33, 33, 29, 4, 27, 20});
        ASSERT_EQ(g.link.rx_state, RX_COMPLETE);
        ASSERT_EQ(g.link.link_ready, 1);
        g.link.link_ready = 0;  // the session's poll, sent before it paints
        g.link.poll_outstanding = 1;
        g.decoder.update_decode();
        EXPECT_EQ(g.link.link_ready, 0);
        pc.feed({19, 2, 33, 33, 29, 4, 27, 20});  // that poll's answer
        EXPECT_EQ(g.link.link_ready, 1);
        EXPECT_EQ(g.link.poll_outstanding, 0);
        // With no poll out, painting makes the session ready, as always.
        g.link.link_ready = 0;
        g.decoder.update_decode();
        EXPECT_EQ(g.link.link_ready, 1);
    });
}

TEST(Framing, SixteenthKeyRefused) {
    RemotePc pc;
    Gvr& g = *pc.gvr;
    pc.run([&] {
        pc.feed({19});
        for (int i = 0; i < KEY_QUEUE_SIZE; ++i) EXPECT_TRUE(g.link.key_queue_add(uint8_t('a' + i), 0x10, 0));
        EXPECT_FALSE(g.link.key_queue_add('Z', 0x2C, 0));
        pc.feed({20});
    });
    ASSERT_EQ(pc.uart.sent.size(), 15u * 5);
    for (int i = 0; i < KEY_QUEUE_SIZE; ++i) EXPECT_EQ(pc.uart.sent[i * 5 + 1], 'a' + i);
}

TEST(Framing, ReleaseWithoutUpdateMarksItLost) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t lost;
    };
    const std::vector<Case> cases = {
        {{19, 20}, 1},
        {cat({{19}, {2, 33, 33, 29, 4, 27}, {20}}), 0},
        {cat({{19}, {33, 33, 29, 4, 27}, {20}}), 1},  // start byte lost
        {{20}, 0},                                    // a release without a hold
    };
    for (const auto& c : cases) {
        RemotePc pc;
        pc.run([&] { pc.feed(c.bytes); });
        EXPECT_EQ(pc.gvr->link.rx_update_lost, c.lost);
    }
}

// With the paced repair, a byte other than the release where the release
// belongs (after the update) is taken as the release spoilt on the line.
TEST(Framing, SpoiltReleaseAfterTheUpdate) {
    const std::vector<uint8_t> update = {2, 33, 33, 29, 4, 27};
    struct Case {
        const char* name;
        uint16_t repair;
        std::vector<uint8_t> bytes;
        uint16_t hold, keys_waiting;
    } cases[] = {
        {"paced, after the update", REPAIR_PACED, cat({{19}, update, {0x55}}), 0, 0},
        {"paced, before the update", REPAIR_PACED, {19, 0x55}, 1, 1},
        {"paced, with no hold", REPAIR_PACED, cat({update, {0x55}}), 0, 1},
        {"cleared at once", REPAIR_CLEAR, cat({{19}, update, {0x55}}), 1, 1},
        {"none", REPAIR_NONE, cat({{19}, update, {0x55}}), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemotePc pc(pc::Adapter::colour, 0, 0, c.repair);
        Gvr& g = *pc.gvr;
        pc.run([&] {
            g.link.key_queue_add('k', 0x25, 0);
            pc.feed(c.bytes);
        });
        EXPECT_EQ(g.link.host_hold, c.hold);
        EXPECT_EQ(g.link.key_queue_count, c.keys_waiting);  // a queued key goes with the release
        EXPECT_EQ(g.link.rx_update_lost, 0);
    }
}

}  // namespace
}  // namespace gvr::test
