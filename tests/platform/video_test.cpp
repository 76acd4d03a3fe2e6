#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/machine.h"
#include "platform/video.h"

using namespace pc;

namespace {

class VideoTest : public ::testing::TestWithParam<Adapter> {
protected:
    Machine m{Machine::Config{"pc", GetParam(), 640}};
    Regs call(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        Regs r;
        r.ah = ah;
        r.al = al;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        m.int86(0x10, r);
        return r;
    }
    void tty(const char* s) {
        for (; *s; ++s) call(0x0E, uint8_t(*s));
    }
};

TEST_P(VideoTest, ModeAndSegment) {
    bool mono = GetParam() == Adapter::mono;
    Regs r = call(0x0F);
    EXPECT_EQ(r.al, mono ? 7 : 3);
    EXPECT_EQ(r.ah, 80);
    EXPECT_EQ(m.video().text_segment(), mono ? 0xB000 : 0xB800);
    tty("X");
    EXPECT_EQ(m.mem().rd8(Memory::linear(mono ? 0xB000 : 0xB800, 0)), 'X');
    EXPECT_EQ(m.video().char_at(0, 0), 'X');
    // The mode set leaves what it wrote to the adapter's mode and colour registers.
    EXPECT_EQ(m.mem().rd8(0x465), 0x29);
    EXPECT_EQ(m.mem().rd8(0x466), 0x30);
    call(0x00, 0x01);
    EXPECT_EQ(m.mem().rd8(0x465), 0x28);
}

TEST_P(VideoTest, TeletypeControlsAndScrolling) {
    tty("ab\bc\rZ\n");
    EXPECT_EQ(m.video().row_text(0).substr(0, 3), "Zc ");
    EXPECT_EQ(m.video().cursor_row(), 1);
    EXPECT_EQ(m.video().cursor_col(), 1) << "LF keeps the column";
    tty("\a");
    EXPECT_EQ(m.video().bells, 1);
    call(0x02, 0, 0, 0, 0x1800 | 78);  // row 24, column 78
    tty("12");
    EXPECT_EQ(m.video().cursor_row(), 24) << "wrapping on the last row scrolls";
    EXPECT_EQ(m.video().cursor_col(), 0);
    EXPECT_EQ(m.video().row_text(23).substr(78), "12");
    EXPECT_EQ(m.video().row_text(0).substr(0, 3), "   ") << "row 0 scrolled away";
}

TEST_P(VideoTest, ScrollWindowAndClear) {
    call(0x02, 0, 0, 0, 0x0000);
    tty("row0\r\nrow1\r\nrow2\r\n");
    // Scroll rows 0-2, columns 0-1, up by one with attribute 1Fh.
    call(0x06, 1, 0x1F00, 0x0000, 0x0201);
    EXPECT_EQ(m.video().row_text(0).substr(0, 4), "row0");
    EXPECT_EQ(m.video().row_text(0).substr(0, 2), "ro");
    EXPECT_EQ(m.video().row_text(1).substr(0, 4), "row1");
    EXPECT_EQ(m.video().char_at(0, 0), 'r');
    EXPECT_EQ(m.video().row_text(2).substr(0, 4), "  w2");
    EXPECT_EQ(m.video().attr_at(2, 0), 0x1F);
    EXPECT_EQ(m.video().attr_at(2, 2), 0x07);
    call(0x07, 1, 0x7000, 0x0000, 0x024F);  // down by one over full width
    EXPECT_EQ(m.video().row_text(1).substr(0, 4), "row0");
    EXPECT_EQ(m.video().row_text(2).substr(0, 4), "row1");
    EXPECT_EQ(m.video().attr_at(0, 40), 0x70);
    call(0x06, 0, 0x0700, 0x0000, 0x184F);  // AL=0 clears the window
    EXPECT_EQ(m.video().screen_text().find_first_not_of(" \n"), std::string::npos);
}

TEST_P(VideoTest, CursorShapeAndPositionAndCharWrites) {
    call(0x01, 0, 0, 0x2000);
    EXPECT_FALSE(m.video().cursor_visible());
    call(0x01, 0, 0, 0x0607);
    EXPECT_TRUE(m.video().cursor_visible());
    call(0x02, 0, 0, 0, 0x0A05);
    Regs r = call(0x03);
    EXPECT_EQ(r.dh, 10);
    EXPECT_EQ(r.dl, 5);
    EXPECT_EQ(r.cx, 0x0607);
    call(0x09, 'Q', 0x004E, 3);
    EXPECT_EQ(m.video().row_text(10).substr(5, 4), "QQQ ");
    EXPECT_EQ(m.video().attr_at(10, 7), 0x4E);
    EXPECT_EQ(m.video().cursor_col(), 5) << "function 09h leaves the cursor";
    call(0x0A, 'z', 0, 1);
    EXPECT_EQ(m.video().attr_at(10, 5), 0x4E) << "function 0Ah keeps the attribute";
    r = call(0x08);
    EXPECT_EQ(r.al, 'z');
    EXPECT_EQ(r.ah, 0x4E);
    call(0x0B, 0, 0x0001);
    EXPECT_EQ(m.video().border(), 1);
    // A count past the last cell writes on beyond the screen, up to the end
    // of the adapter's memory and no further.
    bool mono = GetParam() == Adapter::mono;
    uint32_t base = Memory::linear(mono ? 0xB000 : 0xB800, 0), size = mono ? 0x1000 : 0x4000;
    call(0x02, 0, 0, 0, 0x184E);
    call(0x09, '!', 0x0007, 4);
    EXPECT_EQ(m.mem().rd16(base + 0xF9E), 0x0721);
    EXPECT_EQ(m.mem().rd16(base + 0xFA2), 0x0721) << "the second character after the screen";
    uint8_t after = m.mem().rd8(base + size);
    call(0x09, '#', 0x0007, 0xFFFF);
    EXPECT_EQ(m.mem().rd16(base + size - 2), 0x0723);
    EXPECT_EQ(m.mem().rd8(base + size), after);
}

// Scrolling a window (int 10h, 06h up and 07h down) against a cell-by-cell
// model: every cell of the window takes the one `lines` rows away or turns
// blank, cells outside the window keep what they had.
TEST_P(VideoTest, ScrollWindowsMatchCellByCell) {
    struct Case {
        bool up;
        uint8_t lines, r1, c1, r2, c2;
    } cases[] = {
        {true, 1, 0, 0, 24, 79},    // the whole screen, one line
        {false, 3, 0, 0, 24, 79},
        {true, 2, 5, 10, 12, 40},   // a window inside the screen
        {false, 1, 5, 10, 12, 40},
        {true, 0, 2, 3, 20, 70},    // 0: the window cleared
        {false, 30, 2, 3, 20, 70},  // more lines than the window has
        {true, 1, 24, 0, 24, 79},   // a single row
        {true, 4, 10, 70, 30, 99},  // bottom right beyond the screen: cut to it
        {false, 1, 12, 40, 5, 10},  // upside down: nothing happens
    };
    const bool mono = GetParam() == Adapter::mono;
    const uint32_t base = Memory::linear(mono ? 0xB000 : 0xB800, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.up ? "up " : "down ") << int(c.lines) << " " << int(c.r1) << ","
                                        << int(c.c1) << "-" << int(c.r2) << "," << int(c.c2));
        for (uint32_t i = 0; i < 2000; ++i) m.mem().wr16(base + 2 * i, uint16_t(0x0100 * (i % 7 + 1) + 'A' + i % 26));
        uint16_t want[25][80];
        for (int r = 0; r < 25; ++r)
            for (int col = 0; col < 80; ++col) want[r][col] = m.mem().rd16(base + uint32_t(r * 80 + col) * 2);
        const int r2 = std::min<int>(c.r2, 24), c2 = std::min<int>(c.c2, 79);
        const int height = r2 - c.r1 + 1, lines = c.lines == 0 || c.lines >= height ? height : c.lines;
        uint16_t before[25][80];
        std::copy(&want[0][0], &want[0][0] + 2000, &before[0][0]);
        for (int r = c.r1; r <= r2; ++r)
            for (int col = c.c1; col <= c2; ++col) {
                const int from = c.up ? r + lines : r - lines;
                want[r][col] = from >= c.r1 && from <= r2 ? before[from][col] : uint16_t(0x1E20);
            }
        m.mem().forget_written();
        call(c.up ? 0x06 : 0x07, c.lines, 0x1E00, uint16_t(c.r1 << 8 | c.c1), uint16_t(c.r2 << 8 | c.c2));
        for (int r = 0; r < 25; ++r)
            for (int col = 0; col < 80; ++col)
                ASSERT_EQ(m.mem().rd16(base + uint32_t(r * 80 + col) * 2), want[r][col]) << "row " << r << " col " << col;
        if (c.r1 <= r2) {
            EXPECT_TRUE(m.mem().page_written((base + uint32_t(r2 * 80 + c2) * 2) >> Memory::PAGE_SHIFT));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothAdapters, VideoTest, ::testing::Values(Adapter::colour, Adapter::mono));

// The block writes against byte-by-byte ones on a copy: a move lands as if
// copied through a buffer (overlapping its source either way), everything
// wraps at 1 MiB, and exactly the pages written are marked.
TEST(Memory, BlockWritesMatchByteWrites) {
    enum Op { move, write_block, fill, fill_words };
    struct Case {
        Op op;
        uint32_t to, from, n;
    } cases[] = {
        {move, 0x2F00, 0x2E00, 0x300},  // overlapping, upwards, over a page end
        {move, 0x2E00, 0x2F00, 0x300},  // overlapping, downwards
        {move, Memory::SIZE - 16, Memory::SIZE - 32, 48},  // wraps at the top
        {write_block, 0x7FF0, 0, 0x20},
        {write_block, Memory::SIZE - 8, 0, 24},
        {fill, 0x5000, 0, 0x1001},
        {fill, Memory::SIZE - 3, 0, 7},
        {fill_words, 0xB8000, 0, 0x2000},
        {fill_words, Memory::SIZE - 3, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << std::hex << " " << c.to << " <- " << c.from << " x" << c.n);
        Memory mem;
        for (uint32_t i = 0; i < Memory::SIZE; i += 3) mem.wr8(i, uint8_t(i * 7 + 1));
        std::vector<uint8_t> want(Memory::SIZE), got(Memory::SIZE), source(c.n);
        mem.read_block(0, want.data(), want.size());
        for (uint32_t i = 0; i < c.n; ++i) source[i] = uint8_t(0x80 + i);
        const uint32_t n = c.op == fill_words ? 2 * c.n : c.n;  // bytes written at to, to + 1, ...
        std::vector<uint8_t> bytes(n);
        for (uint32_t i = 0; i < n; ++i)
            bytes[i] = c.op == move ? want[(c.from + i) & 0xFFFFF] : c.op == write_block ? source[i] :
                       c.op == fill ? uint8_t(0x5A) : uint8_t(i % 2 ? 0x07 : 0x20);
        for (uint32_t i = 0; i < n; ++i) want[(c.to + i) & 0xFFFFF] = bytes[i];
        mem.forget_written();
        switch (c.op) {
        case move: mem.move(c.to, c.from, c.n); break;
        case write_block: mem.write_block(c.to, source.data(), c.n); break;
        case fill: mem.fill(c.to, 0x5A, c.n); break;
        case fill_words: mem.fill_words(c.to, 0x0720, c.n); break;
        }
        mem.read_block(0, got.data(), got.size());
        EXPECT_TRUE(got == want);
        std::vector<bool> pages(Memory::PAGES);
        for (uint32_t i = 0; i < n; ++i) pages[((c.to + i) & 0xFFFFF) >> Memory::PAGE_SHIFT] = true;
        for (uint32_t p = 0; p < Memory::PAGES; ++p) EXPECT_EQ(mem.page_written(p), pages[p]) << "page " << p;
    }
}

TEST(Cp437, MapsBoxDrawingAndControls) {
    EXPECT_EQ(cp437_to_utf8(0xC9), "\u2554");
    EXPECT_EQ(cp437_to_utf8(0x10), "\u25BA");
    EXPECT_EQ(cp437_to_utf8(0x00), " ");
    EXPECT_EQ(cp437_to_utf8('A'), "A");
    EXPECT_EQ(cp437_to_utf8(0xDB), "\u2588");
}

}  // namespace
