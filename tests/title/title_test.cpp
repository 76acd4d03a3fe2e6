// The title screen: the picture's data, where it lands, and what the program
// leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/machine.h"
#include "platform/video.h"
#include "title/gvtitle.h"
#include "title/title_rows.h"

namespace {

using namespace gvtitle;

// Row and column are 1-based, as on the title's layout.
uint8_t at(int row, int col) { return uint8_t(title_rows[(row - 1) * TITLE_ROW_STRIDE + (col - 1)]); }

std::string text_at(int row, int col, size_t n) {
    return std::string(&title_rows[(row - 1) * TITLE_ROW_STRIDE + (col - 1)], n);
}

// Runs gvtitle on a machine of its own, as its only program.
void run_title(pc::Machine& m) {
    Gvtitle t;
    t.attach(m, pc::ProcessInfo{0x1000, 0x1010, 0x1050});
    m.start([&] { EXPECT_EQ(t.main(0, nullptr), 0); });
    ASSERT_TRUE(m.run_until_done());
    ASSERT_TRUE(m.faults().empty()) << m.faults()[0].message;
}

TEST(TitleRows, SixteenRowsOf79CharactersEachZeroTerminated) {
    for (int row = 1; row <= TITLE_ROW_COUNT; ++row) {
        const char* p = &title_rows[(row - 1) * TITLE_ROW_STRIDE];
        EXPECT_EQ(std::strlen(p), size_t(TITLE_ROW_LENGTH)) << "row " << row;
        EXPECT_EQ(p[TITLE_ROW_LENGTH], '\0') << "row " << row;
    }
}

TEST(TitleRows, FixedTextsAtTheirColumns) {
    EXPECT_EQ(text_at(10, 28, 22), "REMOTE ACCESS SOFTWARE");
    EXPECT_EQ(text_at(11, 33, 11), "version 2.1");
    EXPECT_EQ(text_at(13, 28, 22), "KORVESTAN TECHNOLOGIES");
    // Nothing else shares those rows inside the panel.
    for (int row : {10, 11, 13}) {
        std::string inside = text_at(row, 21, 38);
        size_t first = inside.find_first_not_of(' '), last = inside.find_last_not_of(' ');
        EXPECT_EQ(inside.substr(first, last - first + 1).find("  "), std::string::npos) << row;
    }
    // Rows 9 and 14 of the panel are blank.
    EXPECT_EQ(text_at(9, 21, 38), std::string(38, ' '));
    EXPECT_EQ(text_at(14, 21, 38), std::string(38, ' '));
}

TEST(TitleRows, FrameAndCentrePanel) {
    // Corners and T-pieces.
    const std::map<std::pair<int, int>, uint8_t> pieces = {
        {{1, 1}, 0xC9},  {{1, 20}, 0xCB}, {{1, 59}, 0xCB}, {{1, 79}, 0xBB},
        {{8, 20}, 0xCC}, {{8, 59}, 0xB9},
        {{15, 20}, 0xC8}, {{15, 59}, 0xBC},
        {{16, 1}, 0xC8}, {{16, 79}, 0xBC},
    };
    for (const auto& [pos, ch] : pieces)
        EXPECT_EQ(at(pos.first, pos.second), ch) << "row " << pos.first << " column " << pos.second;
    // Double lines between them.
    for (int col = 2; col <= 78; ++col) {
        if (col != 20 && col != 59) {
            EXPECT_EQ(at(1, col), 0xCD) << col;
        }
        EXPECT_EQ(at(16, col), 0xCD) << col;
    }
    for (int col = 21; col <= 58; ++col) {
        EXPECT_EQ(at(8, col), 0xCD) << col;
        EXPECT_EQ(at(15, col), 0xCD) << col;
    }
    for (int row = 2; row <= 15; ++row) {
        EXPECT_EQ(at(row, 1), 0xBA) << row;
        EXPECT_EQ(at(row, 79), 0xBA) << row;
        if (row != 8 && row != 15) {
            EXPECT_EQ(at(row, 20), 0xBA) << row;
            EXPECT_EQ(at(row, 59), 0xBA) << row;
        }
    }
}

// Left-right pairs of code page 437 that swap in a mirror.
uint8_t mirrored(uint8_t c) {
    static const std::map<uint8_t, uint8_t> pairs = [] {
        std::map<uint8_t, uint8_t> m;
        const uint8_t p[][2] = {{0xDA, 0xBF}, {0xC0, 0xD9}, {0xC3, 0xB4}, {0xC9, 0xBB}, {0xC8, 0xBC},
                                {0xCC, 0xB9}, {0xD5, 0xB8}, {0xD4, 0xBE}, {0xD6, 0xB7}, {0xD3, 0xBD},
                                {0xC6, 0xB5}, {0xC7, 0xB6}, {0x10, 0x11}, {0xDD, 0xDE}};
        for (auto& q : p) m[q[0]] = q[1], m[q[1]] = q[0];
        return m;
    }();
    auto it = pairs.find(c);
    return it == pairs.end() ? c : it->second;
}

TEST(TitleRows, SideDrawingsAreMirrorImages) {
    // The picture is symmetric about the centre panel's middle (between
    // columns 39 and 40): column c on the left faces column 79 - c.
    int drawn = 0;
    for (int row = 2; row <= 15; ++row) {
        for (int col = 2; col <= 19; ++col) {
            EXPECT_EQ(at(row, 79 - col), mirrored(at(row, col))) << "row " << row << " column " << col;
            drawn += at(row, col) != ' ';
        }
        EXPECT_EQ(at(row, 78), ' ') << row;
    }
    EXPECT_GT(drawn, 60);
    // Arrows run along rows 4 and 5: towards each computer on row 4, towards
    // the panel on row 5.
    EXPECT_EQ(at(4, 19), 0x11);
    EXPECT_EQ(at(5, 19), 0x10);
    EXPECT_EQ(at(4, 60), 0x10);
    EXPECT_EQ(at(5, 60), 0x11);
}

TEST(TitleRows, OnlyThePicturesCharacters) {
    // Outside the fixed texts and the maker's line: blank, full block, small
    // square, bullet, the triangles, the arrows and box drawing.
    for (int row = 1; row <= TITLE_ROW_COUNT; ++row) {
        for (int col = 1; col <= TITLE_ROW_LENGTH; ++col) {
            bool text_row = row >= 10 && row <= 13 && col >= 21 && col <= 58;
            if (text_row) continue;
            uint8_t c = at(row, col);
            bool ok = c == ' ' || c == 0xDB || c == 0xFE || c == 0x07 || c == 0x1E || c == 0x1F ||
                      c == 0x10 || c == 0x11 || (c >= 0xB3 && c <= 0xDA);
            EXPECT_TRUE(ok) << "row " << row << " column " << col << ": " << int(c);
        }
    }
    // The logo: block letters on rows 3 to 7 of the panel, centred in it.
    size_t first = 38, last = 0, blocks = 0;
    for (int row = 3; row <= 7; ++row) {
        std::string inside = text_at(row, 21, 38);
        ASSERT_NE(inside.find_first_not_of(' '), std::string::npos) << row;
        first = std::min(first, inside.find_first_not_of(' '));
        last = std::max(last, inside.find_last_not_of(' '));
        for (char c : inside) blocks += c == '\xDB';
    }
    EXPECT_EQ(first, 37 - last);
    EXPECT_GT(blocks, 40u);
    EXPECT_EQ(text_at(2, 21, 38), std::string(38, ' '));
}

class TitleScreen : public ::testing::TestWithParam<pc::Adapter> {};

TEST_P(TitleScreen, PaintsThePictureAndLeavesTheCursorBelowIt) {
    pc::Machine::Config cfg;
    cfg.adapter = GetParam();
    pc::Machine m(cfg);
    // Something on the screen beforehand, and a cursor elsewhere.
    uint16_t seg = GetParam() == pc::Adapter::mono ? 0xB000 : 0xB800;
    uint16_t other = seg == 0xB000 ? 0xB800 : 0xB000;
    m.mem().fill(seg * 16u, 'x', 4000);
    m.mem().fill(other * 16u, 'y', 4000);
    run_title(m);

    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            uint32_t cell = seg * 16 + (row - 1) * 160 + (col - 1) * 2;
            uint8_t want = row <= 16 && col <= 79 ? at(row, col) : ' ';
            ASSERT_EQ(m.mem().rd8(cell), want) << "row " << row << " column " << col;
            ASSERT_EQ(m.mem().rd8(cell + 1), 0x07) << "row " << row << " column " << col;
        }
    }
    // The other adapter's memory is untouched.
    EXPECT_EQ(m.mem().rd8(other * 16u), 'y');
    EXPECT_EQ(m.mem().rd8(other * 16u + 3998), 'y');
    EXPECT_EQ(m.video().cursor_row(), 19);
    EXPECT_EQ(m.video().cursor_col(), 0);
}

TEST_P(TitleScreen, TwoRunsGiveTheSameScreen) {
    pc::Machine::Config cfg;
    cfg.adapter = GetParam();
    pc::Machine m(cfg);
    run_title(m);
    auto first = m.video().raw();
    pc::Machine m2(cfg);
    run_title(m2);
    run_title(m2);
    EXPECT_EQ(m2.video().raw(), first);
}

INSTANTIATE_TEST_SUITE_P(Adapters, TitleScreen, ::testing::Values(pc::Adapter::colour, pc::Adapter::mono),
                         [](const auto& info) { return info.param == pc::Adapter::mono ? "mono" : "colour"; });

}  // namespace
