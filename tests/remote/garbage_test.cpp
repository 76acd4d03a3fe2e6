// Whatever arrives on the line, the framing and the decoder stay inside the
// screen, finish every update and never stop the PC.
#include <random>

#include "tests/remote/fixture.h"

namespace gvr::test {
namespace {

// Bytes with a meaning in the protocol come up often; the rest at random.
uint8_t line_byte(std::mt19937& rng) {
    static const uint8_t meaningful[] = {2, 4, 14, 19, 20, 29, 33, 34, 40, 57, 65, 66, 192, 244, 245, 247, 248};
    if (rng() % 3 == 0) return meaningful[rng() % sizeof meaningful];
    return uint8_t(rng());
}

std::vector<uint8_t> outside_screen(pc::Machine& m) {
    // All of the adapters' memory but the 4000 screen bytes.
    std::vector<uint8_t> v;
    for (uint32_t a = 0xA0000; a < 0xC0000; ++a)
        if (a < 0xB8000 || a >= 0xB8000 + SCREEN_BYTES) v.push_back(m.mem().rd8(a));
    return v;
}

// Runs the session's half of the framing: a complete update is decoded when
// its checksum matches, handed to the repair (which may paint it) when not,
// then the reception goes back to idle.
void settle(Gvr& g, int& decoded) {
    if (g.link.rx_state != RX_COMPLETE) return;
    if (g.link.rx_checksum == g.link.rx_checksum_received) {
        g.decoder.update_decode();
        ++decoded;
    } else {
        g.repair.repair_spoilt_update();
    }
    g.link.rx_state = RX_IDLE;
}

TEST(Garbage, RandomStreamsStayInsideTheScreen) {
    std::mt19937 rng(1234);
    RemotePc pc;
    Gvr& g = *pc.gvr;
    const std::vector<uint8_t> before = outside_screen(pc.m);
    int decoded = 0;
    pc.run([&] {
        for (int i = 0; i < 300000; ++i) {
            g.link.serial_rx_byte(line_byte(rng));
            settle(g, decoded);
            // A stuck open update (lost end byte, full ring) is started over
            // now and then, as the session does.
            if (i % 20000 == 0) {
                g.link.rx_state = RX_IDLE;
                g.link.receive_ring_reset();
            }
        }
    });
    EXPECT_GT(decoded, 10);
    EXPECT_EQ(outside_screen(pc.m), before);
    EXPECT_LE(g.link.key_queue_count, KEY_QUEUE_SIZE);
}

TEST(Garbage, RandomUpdatesWithRightChecksums) {
    std::mt19937 rng(99);
    RemotePc pc;
    Gvr& g = *pc.gvr;
    const std::vector<uint8_t> before = outside_screen(pc.m);
    int decoded = 0;
    pc.run([&] {
        for (int n = 0; n < 3000; ++n) {
            std::vector<uint8_t> b(rng() % 400);
            for (auto& x : b) {
                x = line_byte(rng);
                if (x == 4) x = 5;  // the first 4 ends the update
            }
            pc.feed(update_message(b));
            settle(g, decoded);
            if (n % 100 == 0) g.decoder.clear_before_next_update = 1;
        }
    });
    EXPECT_EQ(decoded, 3000);
    EXPECT_EQ(outside_screen(pc.m), before);
}

}  // namespace
}  // namespace gvr::test
