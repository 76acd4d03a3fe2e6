// DOSBox's text screen read back from a picture of its window, cell by cell.
//
// A picture is cut into 80 x 25 cells. Each cell holds at most two colours
// of the 16-colour text palette; which pixels are "ink" gives its glyph, and
// the glyph is looked up in a table learned from a picture of known
// characters in the same DOSBox (so the table is DOSBox's own font, not a
// copy of one). Blank glyphs (space, 00h, FFh) all read as a space, and so
// does the full block DBh (a cell of one colour: its colour is the
// background then).
//
//   session.put("GLYPHS.TXT", dosbox::glyph_chart());  // commands: CLS, TYPE GLYPHS.TXT
//   dosbox::Glyphs g;
//   g.learn_chart(*session.picture());
//   dosbox::TextScreen t = g.read(picture);
//   t.row(3)   // the text of row 3 (0-based)
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dosbox {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
};

// A binary PPM (P6, 8 bits a channel), the form ImageMagick's import writes.
std::optional<Picture> read_ppm(const std::filesystem::path& file);

// The palette index (0 to 15) nearest to a colour.
uint8_t palette_index(uint8_t r, uint8_t g, uint8_t b);

struct Cell {
    char ch = '?';       // the character (code page 437 byte); '?' when the glyph is unknown
    bool known = false;  // false: a glyph the table has not learned
    uint8_t fg = 7;      // palette indices; for a blank cell fg equals bg
    uint8_t bg = 0;
    uint8_t attribute() const { return uint8_t(bg << 4 | fg); }
};

struct TextScreen {
    static constexpr int COLS = 80, ROWS = 25;
    std::array<Cell, COLS * ROWS> cells{};
    const Cell& at(int row, int col) const { return cells[size_t(row * COLS + col)]; }
    std::string row(int r) const;  // 80 characters
    std::string text() const;      // the rows joined with '\n'
    bool contains(std::string_view s) const { return text().find(s) != std::string::npos; }
    int unknown_cells() const;
};

// Characters 20h to FFh, 32 a line with CR LF: a text DOS's TYPE shows
// as it stands (it holds no control character).
constexpr int GLYPH_CHART_FIRST = 0x20, GLYPH_CHART_PER_ROW = 32;
std::string glyph_chart();

class Glyphs {
public:
    // Learns the glyphs of `chars`, written from cell (row, col) on, `per_row`
    // characters to a row, in a picture of the whole screen.
    void learn(const Picture& p, int row, int col, std::string_view chars, int per_row);
    // Learns the chart of glyph_chart(), shown on a black screen from its
    // first row with ink on; chart_row() tells which row that was.
    void learn_chart(const Picture& p);
    int chart_row() const { return chart_row_; }
    // True when `p` shows the whole chart: from its first row with ink on,
    // ink in every cell the chart gives a visible character (a picture
    // taken before or while TYPE showed it has cells without).
    static bool shows_chart(const Picture& p);
    size_t size() const { return table_.size(); }
    TextScreen read(const Picture& p) const;

private:
    using Mask = std::array<uint16_t, 16>;
    static Mask ink(const Picture& p, int row, int col, uint8_t fg_index);
    std::map<Mask, char> table_;
    int chart_row_ = -1;
};

}  // namespace dosbox
