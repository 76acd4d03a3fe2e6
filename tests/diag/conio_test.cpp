/*
 * Drives the text console through small programs run on an emulated PC and then checks what
 * reached video memory. Each test builds a machine and a toolkit, and hands run_toolkit a lambda
 * that does the console calls. Window and cursor arguments start at 1 and cursor positions count
 * from the window's corner, while the cursor read from the video hardware counts from 0 on the
 * whole screen. Checks made after run_toolkit look at the screen the program left behind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kit/conio.h"
#include "tests/diag/screen.h"
#include "tests/diag/toolkit_rig.h"

using namespace diag_test;
using pc::Conio;
using pc::Machine;

namespace {

TEST(Conio, ColourBitRules) {
    struct Case {
        uint8_t before;
        bool background;
        int colour;
        uint8_t after;
    };
    // A foreground colour replaces the low four bits and bit 7 and keeps the background: 0x17 with
    // 0x8F gives 0x10 | 0x8F = 0x9F, and 0x87 with 4 loses its bit 7. A background colour uses
    // three bits and keeps the rest: 15 on 0x07 becomes 7 << 4, giving 0x77, and 0x8F with 4 keeps
    // bit 7 as 0xCF.
    const Case cases[] = {
        {0x07, false, 15, 0x0F}, {0x1F, false, 0, 0x10},   {0x17, false, 0x8F, 0x9F},
        {0x87, false, 4, 0x04},  {0x07, true, 1, 0x17},    {0x07, true, 15, 0x77},
        {0x8F, true, 4, 0xCF},   {0x4F, true, 0, 0x0F},
    };
    Machine m;
    Toolkit t;
    run_toolkit(m, t, [&] {
        for (const Case& c : cases) {
            t.con().text_attribute(c.before);
            if (c.background) t.con().text_background(c.colour); else t.con().text_colour(c.colour);
            EXPECT_EQ(t.con().attribute(), c.after) << int(c.before) << " " << c.colour;
        }
    });
}

TEST(Conio, InvalidWindowsAndPositionsAreIgnored) {
    Machine m;
    Toolkit t;
    run_toolkit(m, t, [&] {
        Conio& c = t.con();
        c.window_define(11, 11, 69, 15);
        c.cursor_goto(4, 2);
        // Four windows step one past a screen edge and the last two have their edges crossed, left
        // 30 over right 29 and top 10 over bottom 9.
        const int bad[][4] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
                              {30, 1, 29, 25}, {1, 10, 80, 9}};
        for (auto& w : bad) c.window_define(w[0], w[1], w[2], w[3]);
        pc::TextInfo ti{};
        c.text_info(&ti);
        EXPECT_EQ(ti.win_left, 11);
        EXPECT_EQ(ti.win_right, 69);
        EXPECT_EQ(ti.cursor_x, 4) << "an ignored window does not move the cursor";
        // The window is 69 - 11 + 1 = 59 columns by 5 rows, so 60 and 6 are the first positions
        // past it.
        for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {60, 1}, {1, 6}}) c.cursor_goto(x, y);
        EXPECT_EQ(c.cursor_x(), 4);
        EXPECT_EQ(c.cursor_y(), 2);
        c.cursor_goto(59, 5);
        EXPECT_EQ(c.cursor_x(), 59);
        // Window position (59, 5) is screen column 11 + 58 = 69 and row 11 + 4 = 15, which the
        // hardware holds as 68 and 14.
        EXPECT_EQ(m.video().cursor_row(), 14);
        EXPECT_EQ(m.video().cursor_col(), 68);
        c.window_define(1, 1, 1, 1);  // one cell is a valid window
        EXPECT_EQ(c.cursor_x(), 1);
    });
}

TEST(Conio, WrapsAtTheRightEdgeAndScrollsTheWindowOnly) {
    Machine m;
    Toolkit t;
    run_toolkit(m, t, [&] {
        Conio& c = t.con();
        c.put_string("outside");
        c.window_define(5, 5, 9, 7);  // 5 x 3
        c.text_attribute(0x1E);
        // Seventeen characters go into fifteen cells, so two are left for the row that scrolling
        // opens.
        c.put_string("abcdefghijklmnopq");
    });
    // abcde / fghij / klmno, then p scrolls everything up one row.
    EXPECT_EQ(text_at(m, 5, 5, 5), "fghij");
    EXPECT_EQ(text_at(m, 6, 5, 5), "klmno");
    EXPECT_EQ(text_at(m, 7, 5, 5), "pq   ");
    EXPECT_EQ(attr_at(m, 7, 9), 0x1E) << "the new row is blank in the current attribute";
    EXPECT_EQ(text_at(m, 4, 4, 7), "       ");
    EXPECT_EQ(text_at(m, 1, 1, 7), "outside");
    // After q the cursor stands at window column 3 of the last row: screen column 7 and row 7, or
    // 6 and 6 counted from 0.
    EXPECT_EQ(m.video().cursor_row(), 6);
    EXPECT_EQ(m.video().cursor_col(), 6);
}

TEST(Conio, ControlCharacters) {
    Machine m;
    Toolkit t;
    run_toolkit(m, t, [&] {
        Conio& c = t.con();
        c.window_define(3, 3, 20, 4);
        // X replaces c and Z replaces a, leaving "ZbX" with the cursor in column 2. LF goes down
        // in that column, "next" fills columns 2 to 5, and the bell moves nothing, so x ends at 6.
        c.put_string("abc\bX\rZ\nnext\a");
        EXPECT_EQ(c.cursor_x(), 6);
        EXPECT_EQ(c.cursor_y(), 2);
        c.put_string("\r\n");  // on the last row: scrolls
        EXPECT_EQ(c.cursor_y(), 2);
    });
    EXPECT_EQ(text_at(m, 3, 3, 5), " next") << "LF keeps the column";
    EXPECT_EQ(m.video().bells, 1);
}

TEST(Conio, TextInfoRecordOrder) {
    Machine m;
    Toolkit t;
    uint8_t bytes[11] = {};
    run_toolkit(m, t, [&] {
        Conio& c = t.con();
        c.window_define(2, 3, 40, 20);
        c.text_attribute(0x1F);
        c.cursor_goto(5, 6);
        pc::TextInfo ti{};
        c.text_info(&ti);
        // The record is compared as raw bytes, so reordering or widening a field of TextInfo fails
        // here even when each field still holds the right value.
        std::memcpy(bytes, &ti, sizeof bytes);
    });
    const uint8_t want[11] = {2, 3, 40, 20, 0x1F, 0x07, 3, 25, 80, 5, 6};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(bytes[i], want[i]) << i;
}

TEST(Conio, ModeSelectResetsWindowAndAttributeAndSetsOnlyAChangedMode) {
    Machine m;
    Toolkit t;
    run_toolkit(m, t, [&] {
        Conio& c = t.con();
        c.put_string("kept");
        c.window_define(10, 10, 20, 20);
        c.text_attribute(0x4E);
        c.text_mode_select(Conio::MODE_CURRENT);
        pc::TextInfo ti{};
        c.text_info(&ti);
        EXPECT_EQ(ti.win_left, 1);
        EXPECT_EQ(ti.win_bottom, 25);
        EXPECT_EQ(ti.attribute, 0x07);
        // Setting a video mode blanks the screen, so text that survives shows that no mode was
        // set.
        EXPECT_EQ(text_at(m, 1, 1, 4), "kept") << "mode in use: not set again";
        c.text_mode_select(Conio::MODE_C80);
        EXPECT_EQ(text_at(m, 1, 1, 4), "kept");
        c.text_mode_select(Conio::MODE_BW80);
        EXPECT_EQ(m.video().mode(), 2);
        EXPECT_EQ(c.video_mode(), 2);
        c.text_mode_select(Conio::MODE_C80);
        EXPECT_EQ(m.video().mode(), 3);
    });
}

TEST(Conio, RectangleCopiesBothWays) {
    Machine m;
    Toolkit t;
    run_toolkit(m, t, [&] {
        Conio& c = t.con();
        c.text_attribute(0x2A);
        c.cursor_goto(10, 5);
        c.put_string("copy me");
        // Two rows of seven cells, with a character and an attribute byte for each cell.
        uint8_t buf[2 * 7 * 2];
        ASSERT_TRUE(c.rect_read(10, 5, 16, 6, buf));
        ASSERT_TRUE(c.rect_write(60, 20, 66, 21, buf));
        EXPECT_FALSE(c.rect_read(0, 5, 16, 6, buf));
        EXPECT_FALSE(c.rect_write(75, 20, 81, 21, buf));
        EXPECT_FALSE(c.rect_read(16, 5, 10, 6, buf));
    });
    EXPECT_EQ(text_at(m, 20, 60, 7), "copy me");
    EXPECT_EQ(attr_at(m, 20, 66), 0x2A);
    // The second row copied was never written to, so it brings the default 0x07 along, not the
    // 0x2A of the text above it.
    EXPECT_EQ(attr_at(m, 21, 60), 0x07);
}

TEST(Conio, PauseTakesVirtualTime) {
    Machine m;
    Toolkit t;
    pc::Nanos start = 0, end = 0;
    run_toolkit(m, t, [&] {
        t.con();
        start = m.now();
        t.con().pause_ms(15000);
        end = m.now();
    });
    EXPECT_GE(end - start, 15000 * pc::MS);
    EXPECT_LT(end - start, 15010 * pc::MS);
}

}  // namespace
