#include <gtest/gtest.h>

#include <random>

#include "pcsim/render.h"

using namespace pcsim;

namespace {

Frame blank(uint8_t attr = 0x07) {
    Frame f;
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) f.set(r, c, ' ', attr);
    f.cursor_row = 0;
    f.cursor_col = 0;
    return f;
}

// Applies render(last, next) to a screen that shows `last` and checks the
// result shows `next`; returns the output.
std::string step(AnsiScreen& term, const std::optional<Frame>& last, const Frame& next,
                 Colours colours = Colours::c16) {
    std::string out = render(last, next, colours);
    term.reset_count();
    EXPECT_TRUE(term.apply(out)) << term.error;
    EXPECT_TRUE(term.shows(next));
    return out;
}

int changed_cells(const Frame& a, const Frame& b) {
    int n = 0;
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) n += a.ch(r, c) != b.ch(r, c) || a.attr(r, c) != b.attr(r, c);
    return n;
}

}  // namespace

TEST(Render, FullFrameOnAnUnknownTerminal) {
    Frame f = blank(0x1F);
    f.set(0, 0, 0xC9, 0x1F);   // box corner
    f.set(24, 79, 0x01, 0x8E); // smiley, blinking yellow, in the last cell
    f.set(12, 40, 0x00, 0x07); // NUL shows as a space
    f.cursor_row = 5;
    f.cursor_col = 7;
    f.cursor_block = true;
    AnsiScreen term;
    std::string out = step(term, std::nullopt, f);
    EXPECT_EQ(term.cells_written(), ROWS * COLS);
    EXPECT_EQ(term.at(0, 0).ch, U'╔');
    EXPECT_EQ(term.at(24, 79).ch, U'☺');
    EXPECT_TRUE(term.at(24, 79).style.blink);
    EXPECT_EQ(term.at(24, 79).style.fg, 14);
    EXPECT_EQ(term.at(12, 40).ch, U' ');
}

TEST(Render, UnchangedFrameSendsNothing) {
    Frame f = blank();
    EXPECT_EQ(render(f, f), "");
}

TEST(Render, OnlyChangedCellsAreWritten) {
    AnsiScreen term;
    Frame a = blank();
    step(term, std::nullopt, a);

    Frame b = a;
    b.set(10, 20, 'X', 0x07);
    std::string out = step(term, a, b);
    EXPECT_EQ(term.cells_written(), 1);
    // A cursor move to the cell, its colours, the character, the cursor back.
    EXPECT_LE(out.size(), 30u) << out;

    // A whole row in one colour: one move, one colour change, 80 characters.
    Frame c = b;
    for (int col = 0; col < COLS; ++col) c.set(3, col, 'a' + col % 26, 0x4E);
    out = step(term, b, c);
    EXPECT_EQ(term.cells_written(), COLS);
    size_t sgrs = 0;
    for (size_t at = out.find("\x1b[0;"); at != std::string::npos; at = out.find("\x1b[0;", at + 1)) ++sgrs;
    EXPECT_EQ(sgrs, 1u);

    // Cursor only.
    Frame d = c;
    d.cursor_row = 24;
    d.cursor_col = 0;
    out = step(term, c, d);
    EXPECT_EQ(term.cells_written(), 0);
    EXPECT_EQ(out, "\x1b[25;1H");

    // Hidden cursor, then shape change while shown again.
    Frame e = d;
    e.cursor_visible = false;
    EXPECT_EQ(step(term, d, e), "\x1b[?25l");
    Frame g = e;
    g.cursor_visible = true;
    g.cursor_block = true;
    step(term, e, g);
}

TEST(Render, ShortGapsAreRewrittenInsteadOfMoved) {
    AnsiScreen term;
    Frame a = blank();
    step(term, std::nullopt, a);
    Frame b = a;
    b.set(7, 10, 'A', 0x07);
    b.set(7, 12, 'B', 0x07);  // one unchanged cell between, same colours
    std::string out = step(term, a, b);
    EXPECT_EQ(term.cells_written(), 3);
    EXPECT_EQ(std::count(out.begin(), out.end(), 'H'), 2);  // the first move and the cursor's
}

TEST(Render, MonochromeAttributes) {
    Frame f = blank();
    f.mono = true;
    f.set(0, 0, 'u', 0x01);  // underline
    f.set(0, 1, 'r', 0x70);  // reverse
    f.set(0, 2, 'i', 0x0F);  // intense
    f.set(0, 3, 'x', 0x00);  // invisible
    AnsiScreen term;
    step(term, std::nullopt, f);
    EXPECT_TRUE(term.at(0, 0).style.underline);
    EXPECT_EQ(term.at(0, 1).style, (Style{0, 7, false, false}));
    EXPECT_EQ(term.at(0, 2).style.fg, 15);
    EXPECT_EQ(term.at(0, 3).style.fg, term.at(0, 3).style.bg);
}

TEST(Render, RandomEditsAreReproducedWithMinimalWrites) {
    std::mt19937 rng(42);
    AnsiScreen term;
    Frame last = blank();
    step(term, std::nullopt, last);
    for (int round = 0; round < 300; ++round) {
        Frame next = last;
        int edits = int(rng() % 40);
        for (int i = 0; i < edits; ++i)
            next.set(int(rng() % ROWS), int(rng() % COLS), uint8_t(rng()), uint8_t(rng()));
        if (rng() % 4 == 0) {
            next.cursor_row = int(rng() % ROWS);
            next.cursor_col = int(rng() % COLS);
            next.cursor_visible = rng() % 5 != 0;
            next.cursor_block = rng() % 2;
        }
        std::string out = step(term, last, next);
        int changed = changed_cells(last, next);
        // Gap fills rewrite at most a few cells per change.
        EXPECT_GE(term.cells_written(), changed);
        EXPECT_LE(term.cells_written(), changed * 4);
        last = next;
    }
}

// Every attribute in each colour form: the terminal ends up with the same
// sixteen colours, and the exact ones where the form can say them.
TEST(Render, ColourFormsShowEveryAttribute) {
    Frame f = blank();
    for (int a = 0; a < 256; ++a) f.set(a / COLS, a % COLS, 'x', uint8_t(a));
    for (Colours c : {Colours::c16, Colours::c256, Colours::truecolour}) {
        AnsiScreen term;
        step(term, std::nullopt, f, c);
    }
    Frame brown = blank(0x06);
    EXPECT_NE(render(std::nullopt, brown, Colours::truecolour).find("38;2;170;85;0"), std::string::npos);
    EXPECT_NE(render(std::nullopt, brown, Colours::c256).find("38;5;130"), std::string::npos);
    EXPECT_NE(render(std::nullopt, brown, Colours::c16).find(";33;"), std::string::npos);
}
