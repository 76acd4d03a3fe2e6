// The host's encoder and this decoder together: whatever the host screen
// does, after the polls that carry it the remote screen is the same.
#include <cstdio>
#include <random>

#include "host/encoder.h"
#include "tests/remote/fixture.h"

namespace gvr::test {
namespace {

constexpr uint16_t HOST_SCREEN = 0x9000;  // the host's screen, somewhere in memory

// Just the host's encoder, on the same PC, sending into the remote's framing.
class HostSide : public gv::ModuleContext {
public:
    int main(int, char**) override { return 0; }
    pc::ImageLayout image() const override { return {}; }
    gv::Screen screen{*this};
    gv::ModuleSerial serial{*this};
    gvh::SendQueue sender{serial};
    gvh::UpdateEncoder encoder{*this, sender, screen};
};

struct RoundTrip {
    explicit RoundTrip(uint16_t attributes) : attributes(attributes) {
        host.attach(pc.m, pc::ProcessInfo{0x3000, 0x3010, 0x3110});
        host.screen.video_segment = HOST_SCREEN;
        host.serial.port_base = 0x2F8;
        host.serial.send_patience = 100;
        pc.uart.on_send = [this](uint8_t b) { pc.gvr->link.serial_rx_byte(b); };
    }

    uint8_t& host_byte(int off) { return pc.m.mem().data()[HOST_SCREEN * 16 + off]; }

    // Polls until an update carries nothing more, decoding each as the
    // session does. Returns how many updates that took.
    int poll_until_quiet() {
        Gvr& g = *pc.gvr;
        for (int n = 1; n < 20; ++n) {
            host.encoder.update_send(attributes);
            EXPECT_EQ(g.link.rx_state, RX_COMPLETE);
            EXPECT_EQ(g.link.rx_checksum, g.link.rx_checksum_received);
            EXPECT_LE(g.link.rx_message_length, RECEIVE_RING_SIZE);
            g.decoder.update_decode();
            g.link.rx_state = RX_IDLE;
            if (!host.encoder.update_capped) return n;
        }
        ADD_FAILURE() << "the host never caught up";
        return 0;
    }

    void reset() {
        host.encoder.shadow_clear();
        pc.gvr->decoder.clear_before_next_update = 1;
    }

    ::testing::AssertionResult same() {
        for (int off = 0; off < SCREEN_BYTES; ++off) {
            if (!attributes && (off & 1)) continue;
            // 244, 245, 247 and 248 travel as the values they stand in for.
            uint8_t want = gv::link_unescape(gv::link_escape(host_byte(off)));
            uint8_t got = pc.screen_byte(uint16_t(off));
            if (want != got)
                return ::testing::AssertionFailure()
                       << "offset " << off << ": host " << int(want) << ", remote " << int(got);
        }
        return ::testing::AssertionSuccess();
    }

    RemotePc pc;
    HostSide host;
    uint16_t attributes;
};

uint8_t value(std::mt19937& rng, bool zero_allowed) {
    static const uint8_t awkward[] = {0, 4, 14, 255, 244, 245, 247, 248, 2, 5, 19, 20, 25, 29, 7, 0x70};
    uint8_t v = rng() % 4 == 0 ? awkward[rng() % sizeof awkward] : uint8_t(rng());
    if (v == 0 && !zero_allowed) v = 1;
    return v;
}

// One random change of the host screen, of the kinds screens go through.
void change(RoundTrip& t, std::mt19937& rng) {
    switch (rng() % 6) {
    case 0: {  // a few cells
        int n = 1 + int(rng() % 8);
        for (int i = 0; i < n; ++i) t.host_byte(int(rng() % SCREEN_BYTES)) = value(rng, true);
        break;
    }
    case 1: {  // a filled box (runs)
        int r0 = int(rng() % 25), c0 = int(rng() % 80);
        int r1 = std::min(24, r0 + int(rng() % 10)), c1 = std::min(79, c0 + int(rng() % 40));
        uint8_t ch = value(rng, true), at = value(rng, true);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                t.host_byte(r * 160 + c * 2) = ch;
                t.host_byte(r * 160 + c * 2 + 1) = at;
            }
        break;
    }
    case 2: {  // scrolled up a line
        for (int off = 0; off < SCREEN_BYTES - 160; ++off) t.host_byte(off) = t.host_byte(off + 160);
        for (int c = 0; c < 80; ++c) t.host_byte(3840 + c * 2) = ' ';
        break;
    }
    case 3: {  // a line of text
        int r = int(rng() % 25);
        for (int c = 0; c < 80; ++c) t.host_byte(r * 160 + c * 2) = uint8_t(' ' + rng() % 95);
        break;
    }
    case 4: {  // every other cell (many small stretches)
        uint8_t v = value(rng, true);
        for (int off = int(rng() % 2); off < SCREEN_BYTES; off += 4) t.host_byte(off) = v;
        break;
    }
    default:  // a wholly new screen
        for (int off = 0; off < SCREEN_BYTES; ++off) t.host_byte(off) = value(rng, true);
        break;
    }
}

void round_trips(uint16_t attributes, uint32_t seed) {
    std::mt19937 rng(seed);
    RoundTrip t(attributes);
    t.pc.run([&] {
        // A reset sends only values that are not 0, so the first picture has none.
        for (int off = 0; off < SCREEN_BYTES; ++off) t.host_byte(off) = value(rng, false);
        t.reset();
        t.poll_until_quiet();
        ASSERT_TRUE(t.same());
        int capped = 0;
        for (int n = 0; n < 2500; ++n) {
            change(t, rng);
            if (t.poll_until_quiet() > 1) ++capped;
            ASSERT_TRUE(t.same()) << "change " << n;
            if (n % 500 == 499) {  // a Ctrl-R now and then
                for (int off = 0; off < SCREEN_BYTES; ++off)
                    if (t.host_byte(off) == 0) t.host_byte(off) = 1;
                t.reset();
                t.poll_until_quiet();
                ASSERT_TRUE(t.same()) << "after reset " << n;
            }
        }
        EXPECT_GT(capped, 0);  // some changes needed more than one update
        // The cursor travels too.
        EXPECT_GE(t.pc.gvr->decoder.srow, 1);
        EXPECT_GE(t.pc.gvr->decoder.scol, 1);
    });
}

// The remote's screen bytes, and whether each equals the host's.
std::vector<bool> bytes_right(RoundTrip& t) {
    std::vector<bool> right(SCREEN_BYTES);
    for (int off = 0; off < SCREEN_BYTES; ++off)
        right[size_t(off)] = gv::link_unescape(gv::link_escape(t.host_byte(off))) == t.pc.screen_byte(uint16_t(off));
    return right;
}

// Real updates with one byte spoilt on the line: the repair paints those
// that still hold together, never outside the screen, and they leave the
// screen much nearer the host's: for every byte they spoil they put many right.
TEST(RoundTrip, SpoiltUpdatesThatHoldTogetherArePaintedNearlyRight) {
    std::mt19937 rng(11);
    RoundTrip t(1);
    int sent = 0, spoil_at = -1;
    t.pc.uart.on_send = [&](uint8_t b) {
        if (sent++ == spoil_at) b = uint8_t(b ^ (1 + rng() % 255));
        t.pc.gvr->link.serial_rx_byte(b);
    };
    Gvr& g = *t.pc.gvr;
    auto outside = [&] {
        std::vector<uint8_t> v;
        for (uint32_t a = 0xA0000; a < 0xC0000; ++a)
            if (a < 0xB8000 || a >= 0xB8000 + SCREEN_BYTES) v.push_back(t.pc.m.mem().rd8(a));
        return v;
    };
    const std::vector<uint8_t> before = outside();
    int painted = 0, dropped = 0;
    long mended = 0, spoilt = 0;
    t.pc.run([&] {
        for (int n = 0; n < 1500; ++n) {
            change(t, rng);
            // The byte spoilt: anywhere from the start byte on (the hold is byte 0).
            sent = 0;
            spoil_at = 1 + int(rng() % 120);
            t.host.encoder.update_send(1);
            spoil_at = -1;
            // (An update the cap cut short leaves cells for the next one either way.)
            if (!t.host.encoder.update_capped && g.link.rx_state == RX_COMPLETE &&
                g.link.rx_checksum != g.link.rx_checksum_received) {
                std::vector<bool> before_paint = bytes_right(t);
                bool holds = g.repair.repair_update_consistent();
                g.repair.repair_spoilt_update();
                if (holds) {
                    ++painted;
                    std::vector<bool> after_paint = bytes_right(t);
                    for (size_t i = 0; i < after_paint.size(); ++i) {
                        mended += !before_paint[i] && after_paint[i];
                        spoilt += before_paint[i] && !after_paint[i];
                    }
                } else {
                    ++dropped;
                }
            }
            // Back in step for the next one, as the repair's whole picture does.
            g.link.rx_state = RX_IDLE;
            g.link.receive_ring_reset();
            for (int off = 0; off < SCREEN_BYTES; ++off)
                if (t.host_byte(off) == 0) t.host_byte(off) = 1;
            t.reset();
            t.poll_until_quiet();
            ASSERT_TRUE(t.same()) << n;
        }
    });
    EXPECT_EQ(outside(), before);
    EXPECT_GT(painted, 200);
    EXPECT_GT(dropped, 100);
    EXPECT_LT(spoilt * 100, mended);
    std::printf("%d painted (%ld bytes put right, %ld made wrong), %d dropped\n", painted, mended, spoilt, dropped);
}

TEST(RoundTrip, CharactersOnly) { round_trips(0, 7); }
TEST(RoundTrip, CharactersAndAttributes) { round_trips(1, 8); }

}  // namespace
}  // namespace gvr::test
