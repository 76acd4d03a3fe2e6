#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

using namespace pc;

namespace {

// Uses a new machine for every chord, so no shift state or leftover key carries over. The chord
// must leave exactly one word in the buffer. The mask 0Fh covers the two Shift keys, Ctrl and Alt,
// which have to be released again within the 200 ms; the lock toggles in the upper half are not
// looked at.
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

// What each chord leaves in the buffer, what the enhanced read (10h) hands
// out, and what the old read (00h) makes of it; NONE where 00h discards it.
constexpr uint32_t NONE = 0x10000;

TEST(Keyboard, ChordsTranslateToBiosKeyValues) {
    // The high byte is the scan code and the low byte the character: "a" gives 1E61h, scan code
    // 1Eh with 61h. A low byte of F0h in the raw word becomes 00h in the enhanced read, as 34F0h
    // to 3400h, while E0h stays.
    struct { const char* chord; uint16_t raw, enhanced; uint32_t compatible; } cases[] = {
        {"a", 0x1E61, 0x1E61, 0x1E61},          {"A", 0x1E41, 0x1E41, 0x1E41},
        {"1", 0x0231, 0x0231, 0x0231},          {"#", 0x0423, 0x0423, 0x0423},
        {"shift+3", 0x0423, 0x0423, 0x0423},    {"ctrl+b", 0x3002, 0x3002, 0x3002},
        {"ctrl+c", 0x2E03, 0x2E03, 0x2E03},     {"ctrl+r", 0x1312, 0x1312, 0x1312},
        {"rctrl+x", 0x2D18, 0x2D18, 0x2D18},    {"alt+x", 0x2D00, 0x2D00, 0x2D00},
        {"ralt+x", 0x2D00, 0x2D00, 0x2D00},     {"alt+1", 0x7800, 0x7800, 0x7800},
        {"enter", 0x1C0D, 0x1C0D, 0x1C0D},      {"esc", 0x011B, 0x011B, 0x011B},
        {"tab", 0x0F09, 0x0F09, 0x0F09},        {"shift+tab", 0x0F00, 0x0F00, 0x0F00},
        {"backspace", 0x0E08, 0x0E08, 0x0E08},  {"space", 0x3920, 0x3920, 0x3920},
        {"f1", 0x3B00, 0x3B00, 0x3B00},         {"shift+f1", 0x5400, 0x5400, 0x5400},
        {"ctrl+f1", 0x5E00, 0x5E00, 0x5E00},    {"alt+f1", 0x6800, 0x6800, 0x6800},
        {"shift+kp5", 0x4C35, 0x4C35, 0x4C35},
        // The grey cursor keys carry E0h; the old read makes them the pad's keys.
        {"up", 0x48E0, 0x48E0, 0x4800},         {"down", 0x50E0, 0x50E0, 0x5000},
        {"left", 0x4BE0, 0x4BE0, 0x4B00},       {"right", 0x4DE0, 0x4DE0, 0x4D00},
        {"home", 0x47E0, 0x47E0, 0x4700},       {"end", 0x4FE0, 0x4FE0, 0x4F00},
        {"pgup", 0x49E0, 0x49E0, 0x4900},       {"pgdn", 0x51E0, 0x51E0, 0x5100},
        {"ins", 0x52E0, 0x52E0, 0x5200},        {"del", 0x53E0, 0x53E0, 0x5300},
        {"shift+up", 0x48E0, 0x48E0, 0x4800},   {"ctrl+left", 0x73E0, 0x73E0, 0x7300},
        {"ctrl+pgup", 0x84E0, 0x84E0, 0x8400},  {"kpenter", 0xE00D, 0xE00D, 0x1C0D},
        {"ctrl+kpenter", 0xE00A, 0xE00A, 0x1C0A}, {"kpslash", 0xE02F, 0xE02F, 0x352F},
        // Only a 101-key keyboard makes these: the old read never returns them.
        {"alt+.", 0x34F0, 0x3400, NONE},        {"ctrl+alt+.", 0x34F0, 0x3400, NONE},
        {"alt+;", 0x27F0, 0x2700, NONE},        {"alt+backspace", 0x0EF0, 0x0E00, NONE},
        {"alt+enter", 0x1CF0, 0x1C00, NONE},    {"alt+esc", 0x01F0, 0x0100, NONE},
        {"alt+kpminus", 0x4AF0, 0x4A00, NONE},  {"kp5", 0x4CF0, 0x4C00, NONE},
        {"f11", 0x8500, 0x8500, NONE},          {"f12", 0x8600, 0x8600, NONE},
        {"shift+f12", 0x8800, 0x8800, NONE},    {"alt+f12", 0x8C00, 0x8C00, NONE},
        {"ctrl+up", 0x8DE0, 0x8DE0, NONE},      {"ctrl+kp5", 0x8F00, 0x8F00, NONE},
        {"alt+home", 0x9700, 0x9700, NONE},     {"alt+tab", 0xA500, 0xA500, NONE},
        {"ctrl+tab", 0x9400, 0x9400, NONE},     {"ctrl+kpstar", 0x9600, 0x9600, NONE},
        {"ctrl+kpslash", 0x9500, 0x9500, NONE}, {"alt+kpenter", 0xA600, 0xA600, NONE},
    };
    for (const auto& c : cases) {
        uint16_t raw = key_for(c.chord);
        EXPECT_EQ(raw, c.raw) << c.chord;
        EXPECT_EQ(Bios::key_enhanced(raw), c.enhanced) << c.chord;
        uint16_t old = 0;
        bool kept = Bios::key_compatible(raw, old);
        // NONE is one above the largest 16-bit value, so a discarded key cannot be confused with a
        // word that the old read hands out.
        EXPECT_EQ(kept ? uint32_t(old) : NONE, c.compatible) << c.chord;
    }
    // Values stored by programs (int 16h 05h, Alt + keypad entry) with a zero
    // scan code pass untouched.
    for (uint16_t v : {0x0000, 0x00E0, 0x00F0}) {
        // Starts at 1 so that the case 0000h passes only if the call really writes its result.
        uint16_t old = 1;
        EXPECT_TRUE(Bios::key_compatible(v, old));
        EXPECT_EQ(old, v);
        EXPECT_EQ(Bios::key_enhanced(v), v);
    }
}

// Both read families over one typed sequence, through the interrupt itself.
TEST(Keyboard, OldReadFunctionsSkipWhatOnlyTheEnhancedOnesRead) {
    Machine m;
    struct Read { uint8_t fn; uint16_t ax; bool zf; };
    std::vector<Read> reads;
    auto call = [&](uint8_t fn) {
        Regs r;
        r.ah = fn;
        m.int86(0x16, r);
        // Only the two peeks, 01h and 11h, report through the zero flag whether a key is there.
        // For the other functions false is stored, so that the table below can compare every entry
        // the same way.
        reads.push_back({fn, r.ax, fn == 0x01 || fn == 0x11 ? r.zf() : false});
    };
    for (const char* k : {"f12", "alt+.", "kp5", "a", "f11", "b", "f12", "alt+."}) m.keyboard().press(k);
    m.run_for(2 * SEC);  // all of them in the buffer before anyone reads
    m.start([&] {
        call(0x00);  // f12, alt+. and kp5 skipped: 'a'
        call(0x01);  // f11 dropped while peeking, 'b' stays
        call(0x00);
        call(0x11);  // the enhanced peek keeps f12
        call(0x10);
        call(0x01);  // alt+. dropped: nothing left
        call(0x10);  // waits for the 'c' typed later
    });
    m.run_for(1 * SEC);
    // Typed only after the program has had a second to use up the first eight keys, so its last
    // read finds an empty buffer and must block until this key comes.
    m.keyboard().press("c");
    ASSERT_TRUE(m.run_until_done(2 * SEC));
    ASSERT_EQ(reads.size(), 7u);
    const Read want[] = {{0x00, 0x1E61, false}, {0x01, 0x3062, false}, {0x00, 0x3062, false},
                         {0x11, 0x8600, false}, {0x10, 0x8600, false}, {0x01, 0, true},
                         {0x10, 0x2E63, false}};
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].fn, want[i].fn) << i;
        // With the zero flag set there is no key to report, so AX is not compared and the 0 in the
        // table is only filler.
        if (!want[i].zf) {
            EXPECT_EQ(reads[i].ax, want[i].ax) << "read " << i;
        }
        EXPECT_EQ(reads[i].zf, want[i].zf) << "read " << i;
    }
    EXPECT_TRUE(m.faults().empty());
}

TEST(Keyboard, ExtendedShiftStatusTellsTheSidesApart) {
    Machine m;
    EXPECT_EQ(m.mem().rd8(0x496) & 0x10, 0x10) << "a 101-key keyboard is attached";
    // No release codes follow, so the keys count as held when the status is read. The E0h prefix
    // is what makes the first 1Dh the right Ctrl instead of the left.
    for (uint8_t code : {0xE0, 0x1D, 0x38, 0x45}) m.keyboard().send_code(code);  // right Ctrl, left Alt, Num Lock held
    m.run_for(100 * MS);
    Regs r;
    m.start([&] {
        r.ah = 0x12;
        m.int86(0x16, r);
    });
    ASSERT_TRUE(m.run_until_done(1 * SEC));
    // 2Ch is 20h for the Num Lock toggle, 08h for Alt and 04h for Ctrl. In AH, 26h is 20h for the
    // Num Lock key being down, 04h for the right Ctrl and 02h for the left Alt.
    EXPECT_EQ(r.al, 0x2C) << "Num Lock on, Ctrl, Alt";
    EXPECT_EQ(r.ah, 0x26) << "right Ctrl, left Alt, Num Lock held";
}

TEST(Keyboard, UnknownChordsAreRefused) {
    // In order: no text at all, an unknown modifier, an unknown key, a modifier with no key after
    // it, and a good modifier with an unknown key.
    for (const char* bad : {"", "hyper+x", "f13", "alt+", "ctrl+nothing"})
        EXPECT_FALSE(parse_chord(bad).has_value()) << bad;
}

TEST(Keyboard, ShiftByteWhileHeldAndExtendedPrefix) {
    Machine m;
    m.keyboard().press("alt+x");  // 38, 2D, AD, B8 at 10 ms intervals
    // At 15 ms the press of Alt has arrived but its release, the last of the four codes, has not.
    // By 100 ms the whole chord is through.
    m.run_until(15 * MS);
    EXPECT_EQ(m.mem().rd8(0x417) & 0x08, 0x08) << "Alt held";
    m.run_until(100 * MS);
    EXPECT_EQ(m.mem().rd8(0x417) & 0x08, 0);
    m.keyboard().press("rctrl+up");  // E0 1D, E0 48, E0 C8, E0 9D
    // The chord was queued at 100 ms. 25 ms later the prefixed 1Dh is in, while the release 9Dh is
    // still at the end of the queue.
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
    // Caps Lock turns the plain key into 'A' (41h), and Shift on top of it turns it back to 'a'
    // (61h). The scan code is 1Eh both times.
    EXPECT_EQ(m.bios().key_pop(), 0x1E41);
    EXPECT_EQ(m.bios().key_pop(), 0x1E61);
}

TEST(Keyboard, FullBufferDropsKeys) {
    Machine m;
    m.keyboard().type_text("abcdefghijklmnopqrst");  // 20 keys, nobody reads
    m.run_for(5 * SEC);
    std::string got;
    while (m.bios().key_available()) got += char(m.bios().key_pop() & 0xFF);
    // The keys that find the buffer full are lost, not the oldest ones: 'a' to 'o' stay, 'p' to
    // 't' are gone. One of the 16 slots has to stay free, since equal head and tail pointers mean
    // empty.
    EXPECT_EQ(got, "abcdefghijklmno") << "the 16-word buffer holds 15 keys";
    // The words at 41Ah and 41Ch are the buffer's head and tail; they meet once everything has
    // been popped.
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
    // Bit 7 of the byte at 471h records that Ctrl-Break was pressed.
    EXPECT_EQ(m.mem().rd8(0x471) & 0x80, 0x80);
    // The word left behind is 0000h, so the test first makes sure that a key is there before it
    // looks at its value.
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
    // The first read stays blocked for 30 virtual seconds with no key in sight; the three keys
    // typed afterwards then satisfy the three reads in order.
    m.run_for(30 * SEC);
    m.keyboard().type_text("hi\r");
    ASSERT_TRUE(m.run_until_done(10 * SEC));
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x2368, 0x1769, 0x1C0D}));
    EXPECT_TRUE(m.faults().empty());
}

}  // namespace

// A late reader: codes waited in the keyboard meanwhile. A second handler
// in the chain reading port 60h right after the first one gets the same
// code; the next arrives only after crossing the cable.
TEST(Keyboard, NextCodeComesOnlyAfterATransferTime) {
    Machine m;
    m.io().write(0x21, uint8_t(m.io().peek(0x21) | 0x02));  // IRQ1 masked: nobody reads
    m.keyboard().type_text("ab");
    m.run_for(200 * MS);
    EXPECT_EQ(m.io().read(0x60), 0x1E);
    m.run_for(20 * US);  // the first handler chains to the next
    EXPECT_EQ(m.io().read(0x60), 0x1E);
    EXPECT_EQ(m.io().peek(0x64) & 0x01, 0) << "nothing new in the output buffer yet";
    m.run_for(Keyboard::CODE_TRANSFER);
    EXPECT_EQ(m.io().peek(0x64) & 0x01, 0x01);
    EXPECT_EQ(m.io().read(0x60), 0x9E);
}
