// The remote screen keeps up with a host program that rewrites its screen.
#include <random>

#include "tests/e2e/two_pcs.h"

namespace e2e {
namespace {

// A few random changes of the kinds programs make.
int random_changes(ScreenPainter& p, std::mt19937& rng) {
    // Returns the number of changes, 1 to 8. One pass of the loop is one change, so a bar of 20
    // cells counts once.
    int n = 1 + int(rng() % 8);
    for (int i = 0; i < n; ++i) {
        switch (rng() % 4) {
        case 0:  // some cells
            // Offsets 0 to 3999 cover 25 rows of 160 bytes. An even offset hits a character and an
            // odd one an attribute, so one write changes half a cell.
            for (int k = 0; k < 6; ++k) p.put(uint16_t(rng() % 4000), uint8_t(rng()));
            break;
        case 1: {  // a coloured bar
            // The start column is at most 59, so the 20 cells end by column 79 and stay in their
            // row.
            uint16_t row = uint16_t(rng() % 25), c0 = uint16_t(rng() % 60);
            uint8_t ch = uint8_t(rng()), at = uint8_t(rng());
            for (uint16_t c = c0; c < c0 + 20; ++c) {
                p.put(uint16_t(row * 160 + c * 2), ch);
                p.put(uint16_t(row * 160 + c * 2 + 1), at);
            }
            break;
        }
        case 2: {  // a line of text
            uint16_t row = uint16_t(rng() % 25);
            for (uint16_t c = 0; c < 80; ++c) p.put(uint16_t(row * 160 + c * 2), uint8_t(' ' + rng() % 95));
            break;
        }
        default:
            p.cursor(uint8_t(rng() % 25), uint8_t(rng() % 80));
            break;
        }
    }
    return n;
}

void keeps_up(bool attributes, uint32_t seed, int baud = 19200) {
    Options o;
    o.baud = baud;
    o.attributes = attributes;
    TwoPcs t(o, attributes ? "attrs" : "chars");
    t.boot("PAINTER");
    t.open_session();
    std::mt19937 rng(seed);
    int changes = 0;
    for (int batch = 0; batch < 500; ++batch) {
        ScreenPainter::pending = [&](ScreenPainter& p) { changes += random_changes(p, rng); };
        ASSERT_TRUE(t.run_until([] { return !ScreenPainter::pending; }, 1 * SEC));
        std::string why;
        ASSERT_TRUE(t.run_until([&] { return t.screens_agree() && t.cursors_agree(); }, 10 * SEC))
            << "batch " << batch << ": " << (t.screens_agree(&why), why);
    }
    EXPECT_GT(changes, 2000);
    t.no_faults();
}

TEST(Screens, KeepUpWithAttributes) { keeps_up(true, 1); }
TEST(Screens, KeepUpCharactersOnly) { keeps_up(false, 2); }
// Divisor 1 on an 8250 without a FIFO: a byte lost to an overrun is repaired
// like any other, and the session never stalls.
TEST(Screens, KeepUpAt115200) { keeps_up(true, 3, 115200); }

TEST(Screens, MonochromeRemoteMapsColours) {
    Options o;
    o.remote_adapter = pc::Adapter::mono;
    TwoPcs t(o, "mono");
    t.boot("PAINTER");
    t.remote.keyboard().press("alt+.");
    ASSERT_TRUE(t.run_until([&] { return t.remote.video().contains("GV HOST INTIALIZED"); }, 10 * SEC));
    ScreenPainter::pending = [](ScreenPainter& p) {
        const uint8_t attrs[] = {0x1E, 0x07, 0x0F, 0x70, 0x4F, 0x00};
        for (uint16_t i = 0; i < sizeof attrs; ++i) {
            p.put(uint16_t(i * 2), uint8_t('a' + i));
            p.put(uint16_t(i * 2 + 1), attrs[i]);
        }
    };
    // 0x1E and 0x4F come out as plain 0x07, although both have the bright bit set; the other four
    // pass unchanged.
    const uint8_t expect[] = {0x07, 0x07, 0x0F, 0x70, 0x07, 0x00};
    // The painter writes a character before its attribute, so seeing the last letter does not
    // prove that its attribute has arrived; hence the extra 100 ms.
    ASSERT_TRUE(t.run_until([&] { return t.remote.video().char_at(0, 5) == 'f'; }, 10 * SEC));
    t.run_for(100 * MS);
    EXPECT_EQ(t.remote.video().text_segment(), 0xB000);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t.remote.video().char_at(0, i), 'a' + i);
        EXPECT_EQ(t.remote.video().attr_at(0, i), expect[i]) << i;
    }
    t.no_faults();
}

}  // namespace
}  // namespace e2e
