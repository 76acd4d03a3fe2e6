/*
 * Draws with the text-window layer on a bare machine and checks what is left on the screen. Each
 * drawing is the body given to run_toolkit(), which attaches a new Toolkit to a new Machine, runs
 * the body to its end and requires that no fault occurred. The calls in a body share the active
 * window, colours and cursor, so their order matters. State that a later call would change is read
 * inside the body, the rest afterwards. Window calls count rows and columns from 1, char_at() and
 * the cursor position getters from 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/diag/screen.h"
#include "tests/diag/toolkit_rig.h"

using namespace diag_test;
using pc::Adapter;
using pc::Machine;

namespace {

// The characters a frame style should draw. Both sides share one, but top and bottom are kept
// apart because styles 0 and 2 have a double line (0xCD) above and a single one (0xC4) below.
struct FrameCase {
    int style;
    uint8_t tl, top, tr, side, bl, bottom, br;
};

class FrameStyles : public ::testing::TestWithParam<FrameCase> {};

// A box from column 10, row 10 to column 70, row 16 leaves a window one cell inside it, with the
// cursor counted from that window's corner. Attributes are background * 16 + foreground: 1 * 16 +
// 15 = 0x1F inside and 0 * 16 + 14 = 0x0E on the frame. Cells still at 0x07 were not painted.
TEST_P(FrameStyles, FrameCharactersInteriorAndColours) {
    const FrameCase fc = GetParam();
    Machine m;
    Toolkit t;
    pc::TextInfo ti{};
    run_toolkit(m, t, [&] {
        t.windows.frame_window(10, 10, 70, 16, 15, 1, fc.style, "", 14, 0, 0);
        t.windows.con().text_info(&ti);
    });
    EXPECT_EQ(ti.win_left, 11);
    EXPECT_EQ(ti.win_top, 11);
    EXPECT_EQ(ti.win_right, 69);
    EXPECT_EQ(ti.win_bottom, 15);
    EXPECT_EQ(ti.cursor_x, 1);
    EXPECT_EQ(ti.cursor_y, 1);
    EXPECT_EQ(ti.attribute, 0x1F);

    auto ch = [&](int row, int col) { return m.video().char_at(row - 1, col - 1); };
    EXPECT_EQ(ch(10, 10), fc.tl);
    EXPECT_EQ(ch(10, 70), fc.tr);
    EXPECT_EQ(ch(16, 10), fc.bl);
    EXPECT_EQ(ch(16, 70), fc.br);
    for (int col = 11; col <= 69; ++col) {
        EXPECT_EQ(ch(10, col), fc.top) << col;
        EXPECT_EQ(ch(16, col), fc.bottom) << col;
    }
    for (int row = 11; row <= 15; ++row) {
        EXPECT_EQ(ch(row, 10), fc.side);
        EXPECT_EQ(ch(row, 70), fc.side);
        EXPECT_EQ(attr_at(m, row, 10), 0x0E);
        EXPECT_EQ(attr_at(m, row, 70), 0x0E);
        EXPECT_EQ(text_at(m, row, 11, 59), std::string(59, ' '));
        EXPECT_EQ(attr_at(m, row, 11), 0x1F);
        EXPECT_EQ(attr_at(m, row, 69), 0x1F);
        EXPECT_EQ(attr_at(m, row, 71), 0x07) << "nothing right of the box";
    }
    EXPECT_EQ(attr_at(m, 10, 40), 0x0E);
    EXPECT_EQ(attr_at(m, 16, 40), 0x0E);
    EXPECT_EQ(attr_at(m, 9, 40), 0x07) << "nothing above the box";
}

INSTANTIATE_TEST_SUITE_P(, FrameStyles,
                         ::testing::Values(FrameCase{1, 0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xCD, 0xBC},
                                           FrameCase{0, 0xD5, 0xCD, 0xB8, 0xB3, 0xC0, 0xC4, 0xD9},
                                           FrameCase{2, 0xD5, 0xCD, 0xB8, 0xB3, 0xC0, 0xC4, 0xD9}));

TEST(Frame, TitlesShortAndLong) {
    Machine m;
    Toolkit t;
    run_toolkit(m, t, [&] {
        t.windows.frame_window(40, 2, 70, 5, 15, 4, 0, "Diagnostics", 15, 4, 0);
        t.windows.frame_window(10, 10, 20, 13, 15, 4, 0, "A very long title", 15, 4, 0);
    });
    EXPECT_EQ(text_at(m, 2, 40, 17), "\xD5[ Diagnostics ]\xCD");
    EXPECT_EQ(m.video().char_at(1, 69), 0xB8);
    // The long title runs past the box; the corner is written over it.
    std::string shown = "[ A very long title ]";
    // With its brackets the title has 21 characters, columns 11 to 31, in a box that ends at
    // column 20. The tenth, the l of "long", is lost under the corner; nine stand before it and
    // eleven after.
    EXPECT_EQ(text_at(m, 10, 11, 9), shown.substr(0, 9));
    EXPECT_EQ(m.video().char_at(9, 19), 0xB8);
    EXPECT_EQ(text_at(m, 10, 21, 11), shown.substr(10));
}

TEST(Frame, BlankTakesTheAttributeAsAWholeByte) {
    Machine m;
    Toolkit t;
    uint8_t later = 0;
    run_toolkit(m, t, [&] {
        // Foreground 0 and background 15 make 15 * 16 + 0 = 0xF0 for the blanks. The text colours
        // keep three bits of the background, 15 & 7 = 7, so the x is written in 0x70 among cells
        // of 0xF0.
        t.windows.frame_window(10, 10, 30, 14, 0, 15, 0, "", 15, 0, 0);
        later = t.windows.con().attribute();
        t.windows.con().put_string("x");
    });
    EXPECT_EQ(attr_at(m, 12, 20), 0xF0) << "background 15 sets the blink bit in the blank";
    EXPECT_EQ(later, 0x70) << "but not in the text colours";
    EXPECT_EQ(attr_at(m, 11, 11), 0x70);
}

TEST(Frame, SaveFlagSavesTheActiveWindow) {
    Machine m;
    Toolkit t;
    run_toolkit(m, t, [&] {
        t.windows.con().window_define(1, 4, 80, 24);
        t.windows.con().put_string("underneath");
        // The last argument saves the active window before the box covers row 4. The 10 characters
        // written there left the cursor at column 11, and the slot must hold that, not the cursor
        // of the new box.
        t.windows.frame_window(1, 4, 34, 8, 15, 1, 1, " Comm Port Login ", 15, 0, 1);
        EXPECT_EQ(t.windows.save_slot.info.win_top, 4);
        EXPECT_EQ(t.windows.save_slot.info.cursor_x, 11);
        t.windows.screen_restore();
    });
    EXPECT_EQ(row_trimmed(m, 4), "underneath");
    EXPECT_EQ(row_trimmed(m, 5), "");
    EXPECT_EQ(m.video().cursor_row(), 3);
    EXPECT_EQ(m.video().cursor_col(), 10);
}

struct CenterCase {
    int length;
    int start_column;  // where the text starts; the cursor was at column 5
};

// The start column is (80 - length) / 2 rounded down: 77 / 2 gives 38 for 3 characters, and 2 / 2
// gives 1 for 78. For 79 and 80 the result is 0, which is no column, and the text starts where the
// cursor was.
TEST(PutCentered, ColumnByLength) {
    for (CenterCase c : {CenterCase{40, 20}, CenterCase{3, 38}, CenterCase{78, 1},
                         CenterCase{79, 5}, CenterCase{80, 5}}) {
        Machine m;
        Toolkit t;
        std::string text(size_t(c.length), 'a');
        text.back() = 'z';
        run_toolkit(m, t, [&] {
            t.windows.con().cursor_goto(5, 3);
            t.windows.put_centered(text.c_str());
        });
        EXPECT_EQ(column_of(m, 3, "a"), c.start_column) << c.length;
    }
}

// The computed column counts from the window's left edge: 11 + 36 - 1 = 46 on the screen, and
// window row 2 is screen row 12. The window's own width of 59 plays no part.
TEST(PutCentered, UsesEightyColumnsInANarrowWindow) {
    Machine m;
    Toolkit t;
    run_toolkit(m, t, [&] {
        t.windows.con().window_define(11, 11, 69, 15);
        t.windows.con().cursor_goto(1, 2);
        t.windows.put_centered("Centred");  // column (80 - 7) / 2 = 36 of the window
    });
    EXPECT_EQ(column_of(m, 12, "Centred"), 46);
}

// There is a single slot, so a save replaces the one before it. A restore brings back the window,
// colours and cursor as well as the cells: after the six letters of "second" the cursor is at
// column 7 again.
TEST(SaveSlot, TwoSavesThenOneRestoreBringBackTheSecond) {
    Machine m;
    Toolkit t;
    pc::TextInfo after{};
    run_toolkit(m, t, [&] {
        auto& c = t.windows.con();
        c.put_string("first window text");
        t.windows.screen_save();
        c.window_define(5, 5, 20, 8);
        c.text_attribute(0x1E);
        c.window_clear();
        c.put_string("second");
        t.windows.screen_save();
        t.windows.full_window();
        c.text_attribute(0x07);
        c.window_clear();
        t.windows.screen_restore();
        c.text_info(&after);
    });
    EXPECT_EQ(text_at(m, 5, 5, 6), "second");
    EXPECT_EQ(attr_at(m, 5, 5), 0x1E);
    EXPECT_EQ(row_trimmed(m, 1), "") << "the first save was overwritten";
    EXPECT_EQ(after.win_left, 5);
    EXPECT_EQ(after.win_bottom, 8);
    EXPECT_EQ(after.attribute, 0x1E);
    EXPECT_EQ(after.cursor_x, 7);
    EXPECT_EQ(after.cursor_y, 1);
}

// The window is 2 columns wide and 3 rows high, so abcd wraps into ab and cd, and these four cells
// fill the first 8 bytes. The expected literal is cut into pieces because a \x escape takes in
// every hex digit after it: \x4Fb would be read as one number.
TEST(SaveSlot, CallerStorageHoldsTwoCellBytesPerCell) {
    Machine m;
    Toolkit t;
    diag::SaveRecord rec{};
    run_toolkit(m, t, [&] {
        t.windows.con().window_define(2, 2, 3, 4);
        t.windows.con().text_attribute(0x4F);
        t.windows.con().put_string("abcd");
        t.windows.screen_save_to(rec);
        t.windows.con().window_clear();
        t.windows.screen_restore_from(rec);
    });
    // Cells row by row, character then attribute.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.cells), 8), "a\x4F" "b\x4F" "c\x4F" "d\x4F");
    EXPECT_EQ(text_at(m, 2, 2, 2), "ab");
    EXPECT_EQ(text_at(m, 3, 2, 2), "cd");
}

// The window defined before the call is not put back, nor are the colours or the cursor. Code that
// goes on drawing in its own window has to set them again.
TEST(StatusLine, ShowsTextAndLeavesInverseColoursAndTheWholeScreen) {
    Machine m;
    Toolkit t;
    pc::TextInfo ti{};
    run_toolkit(m, t, [&] {
        t.windows.con().window_define(1, 4, 80, 24);
        t.windows.status_line("THE VANDREL 2.2S.........");
        t.windows.con().text_info(&ti);
    });
    EXPECT_EQ(row_trimmed(m, 25), "THE VANDREL 2.2S.........");
    EXPECT_EQ(attr_at(m, 25, 1), 0x70);
    EXPECT_EQ(attr_at(m, 25, 80), 0x70);
    EXPECT_EQ(ti.attribute, 0x70);
    EXPECT_EQ(ti.win_left, 1);
    EXPECT_EQ(ti.win_top, 1);
    EXPECT_EQ(ti.win_right, 80);
    EXPECT_EQ(ti.win_bottom, 25);
    EXPECT_EQ(ti.cursor_x, 1);
    EXPECT_EQ(ti.cursor_y, 1);
}

struct SetupCase {
    Adapter adapter;
    int start_mode;  // -1: as the adapter powers on
    int found, mode_after;
    int fg, bg;      // normal colours after video_setup(15, 1)
    int border;      // border after, starting from 5
};

// The 40-column modes 0 and 1 become their 80-column counterparts 2 and 3, while the return value
// is the mode found before the change. The background asked for is kept only where the mode ends
// as 3; elsewhere it is 0, so the attribute is 0x0F instead of 0x1F.
TEST(VideoSetup, ModesColoursAndBorder) {
    const SetupCase cases[] = {
        {Adapter::mono, -1, 7, 7, 15, 0, 5},
        {Adapter::colour, -1, 3, 3, 15, 1, 1},
        {Adapter::colour, 1, 1, 3, 15, 1, 1},
        {Adapter::colour, 0, 0, 2, 15, 0, 5},
        {Adapter::colour, 2, 2, 2, 15, 0, 5},
        {Adapter::colour, 4, 4, 4, 15, 0, 0},
    };
    for (const SetupCase& c : cases) {
        Machine m{Machine::Config{"pc", c.adapter, 640}};
        m.video().set_border(5);
        Toolkit t;
        int found = -1;
        uint8_t attr = 0;
        run_toolkit(m, t, [&] {
            if (c.start_mode >= 0) {
                pc::Regs r{};
                r.ah = 0;
                r.al = uint8_t(c.start_mode);
                t.int86(0x10, r);
            }
            found = t.windows.video_setup(15, 1);
            attr = t.windows.con().attribute();
        });
        SCOPED_TRACE(c.start_mode);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(m.video().mode(), c.mode_after);
        EXPECT_EQ(t.windows.normal_fg, c.fg);
        EXPECT_EQ(t.windows.normal_bg, c.bg);
        EXPECT_EQ(attr, c.bg * 16 + c.fg);
        EXPECT_EQ(m.video().border(), c.border);
    }
}

TEST(Cursor, HideRemembersTheFirstShapeAndShowPutsItBack) {
    Machine m;
    Toolkit t;
    run_toolkit(m, t, [&] {
        t.windows.cursor_show();  // nothing remembered yet: lines 0 and 0
        EXPECT_EQ(m.video().cursor_start(), 0);
        EXPECT_EQ(m.video().cursor_end(), 0);
        pc::Regs r{};
        // Sets a shape other than the 0 and 0 just written, so that bringing it back can be told
        // from having remembered nothing.
        r.ah = 0x01;
        r.ch = 6;
        r.cl = 7;
        t.int86(0x10, r);
        t.windows.cursor_hide();
        EXPECT_EQ(m.video().cursor_start(), 0x20);
        EXPECT_EQ(m.video().cursor_end(), 0x20);
        EXPECT_FALSE(m.video().cursor_visible());
        t.windows.cursor_show();
        EXPECT_EQ(m.video().cursor_start(), 6);
        EXPECT_EQ(m.video().cursor_end(), 7);
        t.windows.cursor_hide();  // hidden again: the shape is not read a second time
        t.windows.cursor_show();
        EXPECT_EQ(m.video().cursor_start(), 6);
    });
}

// The same drawing, once straight into screen memory and once through the
// video BIOS, must leave the same screen and cursor.
TEST(Output, BiosAndDirectGiveTheSameScreen) {
    auto draw = [](Toolkit& t) {
        t.windows.video_setup(15, 1);
        t.windows.clear_normal();
        t.windows.status_line(" Select the desired function using arrow keys..Press Return to Continue");
        t.windows.frame_window(10, 10, 70, 16, 15, 1, 0, " Selection Information", 15, 0, 0);
        t.windows.con().put_string("A line that is long enough to wrap at the right edge of the box\r\n");
        for (int i = 0; i < 6; ++i) t.windows.con().put_format("scrolled line %d\r\n", i);
        t.windows.con().put_string("bell\a and tab");
        t.windows.frame_window(2, 2, 38, 4, 15, 4, 1, "Line Control Register", 15, 4, 0);
        t.windows.con().cursor_goto(3, 1);
        t.windows.con().put_string("DLB STB ");
        t.windows.put_centered("centred");
    };
    for (Adapter adapter : {Adapter::colour, Adapter::mono}) {
        SCOPED_TRACE(adapter == Adapter::mono ? "mono" : "colour");
        Machine direct{Machine::Config{"pc", adapter, 640}}, bios{Machine::Config{"pc", adapter, 640}};
        Toolkit a, b;
        run_toolkit(direct, a, [&] { draw(a); });
        run_toolkit(bios, b, [&] {
            b.windows.con().direct_video = false;
            draw(b);
        });
        EXPECT_EQ(direct.video().raw(), bios.video().raw()) << screen_dump(direct) << screen_dump(bios);
        EXPECT_EQ(direct.video().cursor_row(), bios.video().cursor_row());
        EXPECT_EQ(direct.video().cursor_col(), bios.video().cursor_col());
        EXPECT_EQ(direct.video().bells, 1);
        EXPECT_EQ(bios.video().bells, 1);
        EXPECT_EQ(text_at(direct, 14, 11, 15), "scrolled line 5");
        EXPECT_EQ(text_at(direct, 15, 11, 12), "bell and tab");
    }
}

}  // namespace
