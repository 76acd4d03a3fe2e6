#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

using namespace pc;

namespace {

uint16_t key_for(const char* chord) {
    Machine m;
    EXPECT_TRUE(m.keyboard().press(chord)) << chord;
    m.run_for(200 * MS);
    EXPECT_TRUE(m.bios().key_available()) << chord;
    uint16_t v = m.bios().key_pop();
    EXPECT_FALSE(m.bios().key_available()) << chord;
    EXPECT_EQ(m.mem().rd8(0x417) & 0x0F, 0) << chord << ": shift state back to none";
    return v;
}

TEST(Keyboard, ChordsTranslateToBiosKeyValues) {
    struct { const char* chord; uint16_t value; } cases[] = {
        {"alt+.", 0x3400}, {"alt+x", 0x2D00}, {"ctrl+r", 0x1312}, {"shift+3", 0x0423},
        {"#", 0x0423},     {"f1", 0x3B00},    {"shift+f1", 0x5400}, {"ctrl+f1", 0x5E00},
        {"alt+f1", 0x6800}, {"f12", 0x8600},  {"up", 0x4800},     {"down", 0x5000},
        {"left", 0x4B00},  {"right", 0x4D00}, {"pgup", 0x4900},   {"pgdn", 0x5100},
        {"home", 0x4700},  {"end", 0x4F00},   {"ins", 0x5200},    {"del", 0x5300},
        {"enter", 0x1C0D}, {"esc", 0x011B},   {"tab", 0x0F09},    {"backspace", 0x0E08},
        {"a", 0x1E61},     {"A", 0x1E41},     {"1", 0x0231},      {"ctrl+b", 0x3002},
        {"ctrl+c", 0x2E03}, {"alt+1", 0x7800}, {"ctrl+alt+.", 0x3400}, {"space", 0x3920},
        {"ctrl+left", 0x7300}, {"rctrl+x", 0x2D18}, {"ralt+x", 0x2D00},
    };
    for (const auto& c : cases) EXPECT_EQ(key_for(c.chord), c.value) << c.chord;
}

TEST(Keyboard, UnknownChordsAreRefused) {
    for (const char* bad : {"", "hyper+x", "f13", "alt+", "ctrl+nothing"})
        EXPECT_FALSE(parse_chord(bad).has_value()) << bad;
}

TEST(Keyboard, ShiftByteWhileHeldAndExtendedPrefix) {
    Machine m;
    m.keyboard().press("alt+x");  // 38, 2D, AD, B8 at 10 ms intervals
    m.run_until(15 * MS);
    EXPECT_EQ(m.mem().rd8(0x417) & 0x08, 0x08) << "Alt held";
    m.run_until(100 * MS);
    EXPECT_EQ(m.mem().rd8(0x417) & 0x08, 0);
    m.keyboard().press("rctrl+up");  // E0 1D, E0 48, E0 C8, E0 9D
    m.run_until(100 * MS + 25 * MS);
    EXPECT_EQ(m.mem().rd8(0x417) & 0x04, 0x04) << "right Ctrl counts as Ctrl";
    EXPECT_EQ(m.mem().rd8(0x418) & 0x01, 0) << "but not as left Ctrl";
    m.run_until(300 * MS);
    EXPECT_EQ(m.mem().rd8(0x417) & 0x04, 0);
}

TEST(Keyboard, CapsLockAndShiftCombine) {
    Machine m;
    m.keyboard().press("capslock");
    m.keyboard().type_text("a");
    m.keyboard().press("shift+a");
    m.run_for(1 * SEC);
    EXPECT_EQ(m.mem().rd8(0x417) & 0x40, 0x40);
    EXPECT_EQ(m.bios().key_pop(), 0x1E41);
    EXPECT_EQ(m.bios().key_pop(), 0x1E61);
}

TEST(Keyboard, FullBufferDropsKeys) {
    Machine m;
    m.keyboard().type_text("abcdefghijklmnopqrst");  // 20 keys, nobody reads
    m.run_for(5 * SEC);
    std::string got;
    while (m.bios().key_available()) got += char(m.bios().key_pop() & 0xFF);
    EXPECT_EQ(got, "abcdefghijklmno") << "the 16-word buffer holds 15 keys";
    EXPECT_EQ(m.mem().rd16(0x41A), m.mem().rd16(0x41C));
}

TEST(Keyboard, CtrlBreakEmptiesBufferAndRaisesInt1B) {
    Machine m;
    int breaks = 0;
    m.bind(FarPtr{0, 0x5000}, [&](Regs&) { ++breaks; }, "break handler");
    m.set_vector(0x1B, FarPtr{0, 0x5000});
    m.keyboard().type_text("abc");
    m.keyboard().press("ctrl+break");
    m.run_for(1 * SEC);
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(m.mem().rd8(0x471) & 0x80, 0x80);
    ASSERT_TRUE(m.bios().key_available());
    EXPECT_EQ(m.bios().key_pop(), 0x0000) << "only the break's empty key is left";
    EXPECT_FALSE(m.bios().key_available());
}

TEST(Keyboard, Int16WaitsWithoutSpinning) {
    Machine m;
    std::vector<uint16_t> keys;
    m.start([&] {
        for (int i = 0; i < 3; ++i) {
            Regs r;
            r.ah = 0;
            m.int86(0x16, r);
            keys.push_back(r.ax);
        }
    });
    m.run_for(30 * SEC);
    m.keyboard().type_text("hi\r");
    ASSERT_TRUE(m.run_until_done(10 * SEC));
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x2368, 0x1769, 0x1C0D}));
    EXPECT_TRUE(m.faults().empty());
}

}  // namespace
