#include "tests/dosbox/screen_shot.h"

#include <algorithm>
#include <fstream>

namespace dosbox {
namespace {

// The 16 colours of the PC text palette.
constexpr uint8_t PALETTE[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// The first pixel row a cursor may cover (it sits on the last lines of a cell).
constexpr int CURSOR_TOP = 12;

struct Geometry {
    int cw, ch;
};
Geometry cell_size(const Picture& p) { return {p.width / TextScreen::COLS, p.height / TextScreen::ROWS}; }

int luminance(uint8_t index) {
    const uint8_t* rgb = PALETTE[index];
    return 3 * rgb[0] + 6 * rgb[1] + rgb[2];
}

uint8_t pixel_index(const Picture& p, int x, int y) {
    const uint8_t* px = &p.rgb[size_t((y * p.width + x) * 3)];
    return palette_index(px[0], px[1], px[2]);
}

// Reads one whitespace-separated header number of a PPM, skipping comments.
bool ppm_number(std::istream& in, int& v) {
    for (;;) {
        int c = in.peek();
        if (c == '#') {
            std::string line;
            std::getline(in, line);
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            in.get();
        } else {
            break;
        }
    }
    return bool(in >> v);
}

}  // namespace

uint8_t palette_index(uint8_t r, uint8_t g, uint8_t b) {
    int best = 0, best_d = 1 << 30;
    for (int i = 0; i < 16; ++i) {
        int dr = r - PALETTE[i][0], dg = g - PALETTE[i][1], db = b - PALETTE[i][2];
        int d = dr * dr + dg * dg + db * db;
        if (d < best_d) best = i, best_d = d;
    }
    return uint8_t(best);
}

std::optional<Picture> read_ppm(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    if (!(in >> magic) || magic != "P6") return std::nullopt;
    Picture p;
    int maxval = 0;
    if (!ppm_number(in, p.width) || !ppm_number(in, p.height) || !ppm_number(in, maxval) || maxval != 255)
        return std::nullopt;
    in.get();  // the one whitespace byte before the pixels
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    if (!in || p.width < TextScreen::COLS || p.height < TextScreen::ROWS) return std::nullopt;
    return p;
}

std::string TextScreen::row(int r) const {
    std::string s;
    for (int c = 0; c < COLS; ++c) s.push_back(at(r, c).ch);
    return s;
}

std::string TextScreen::text() const {
    std::string s;
    for (int r = 0; r < ROWS; ++r) s += row(r) + (r + 1 < ROWS ? "\n" : "");
    return s;
}

int TextScreen::unknown_cells() const {
    int n = 0;
    for (const auto& c : cells) n += c.known ? 0 : 1;
    return n;
}

Glyphs::Mask Glyphs::ink(const Picture& p, int row, int col, uint8_t fg_index) {
    Geometry g = cell_size(p);
    Mask m{};
    for (int y = 0; y < g.ch && y < 16; ++y)
        for (int x = 0; x < g.cw && x < 16; ++x)
            if (pixel_index(p, col * g.cw + x, row * g.ch + y) == fg_index) m[size_t(y)] |= uint16_t(1u << x);
    return m;
}

void Glyphs::learn(const Picture& p, int row, int col, std::string_view chars, int per_row) {
    for (size_t i = 0; i < chars.size(); ++i) {
        int r = row + int(i) / per_row, c = col + int(i) % per_row;
        char ch = chars[i];
        // Blank glyphs are told apart by having no ink at all.
        if (ch == ' ' || ch == '\0' || ch == '\xFF') continue;
        Mask m = ink(p, r, c, 15);  // the calibration is white on black
        if (m == Mask{}) m = ink(p, r, c, 7);
        table_.emplace(m, ch);
    }
}

TextScreen Glyphs::read(const Picture& p) const {
    TextScreen t;
    Geometry g = cell_size(p);
    for (int r = 0; r < TextScreen::ROWS; ++r) {
        for (int c = 0; c < TextScreen::COLS; ++c) {
            std::map<uint8_t, int> count;
            for (int y = 0; y < g.ch; ++y)
                for (int x = 0; x < g.cw; ++x) ++count[pixel_index(p, c * g.cw + x, r * g.ch + y)];
            Cell& cell = t.cells[size_t(r * TextScreen::COLS + c)];
            if (count.size() == 1) {
                cell = {' ', true, count.begin()->first, count.begin()->first};
                continue;
            }
            // Two colours: either may be the ink. Block glyphs match both
            // ways (the lower half block is the upper one in swapped
            // colours); then the lighter colour is taken as the ink, as text
            // mostly is. The cursor adds its lines at the bottom of a cell,
            // so a glyph that matches above them counts too.
            auto it = count.begin();
            uint8_t a = it->first, b = std::next(it)->first;
            if (luminance(a) > luminance(b)) std::swap(a, b);  // b is the lighter one
            cell = {'?', false, b, a};
            if (count.size() > 2) continue;
            Mask ink_b = ink(p, r, c, b), ink_a = ink(p, r, c, a);
            auto exact = [&](const Mask& m) {
                auto found = table_.find(m);
                return found == table_.end() ? -1 : static_cast<unsigned char>(found->second);
            };
            auto above_cursor = [&](const Mask& m) {
                for (const auto& [glyph, ch] : table_)
                    if (std::equal(glyph.begin(), glyph.begin() + CURSOR_TOP, m.begin()))
                        return int(static_cast<unsigned char>(ch));
                return -1;
            };
            int found;
            if ((found = exact(ink_b)) >= 0 || (found = above_cursor(ink_b)) >= 0)
                cell = {char(found), true, b, a};
            if (!cell.known && ((found = exact(ink_a)) >= 0 || (found = above_cursor(ink_a)) >= 0))
                cell = {char(found), true, a, b};
        }
    }
    return t;
}

std::string glyph_chart() {
    std::string s;
    for (int ch = GLYPH_CHART_FIRST; ch <= 0xFF; ++ch) {
        s.push_back(char(ch));
        if ((ch - GLYPH_CHART_FIRST) % GLYPH_CHART_PER_ROW == GLYPH_CHART_PER_ROW - 1) s += "\r\n";
    }
    return s;
}

namespace {

bool cell_has_ink(const Picture& p, int row, int col) {
    Geometry g = cell_size(p);
    for (int y = row * g.ch; y < (row + 1) * g.ch; ++y)
        for (int x = col * g.cw; x < (col + 1) * g.cw; ++x)
            if (pixel_index(p, x, y) != 0) return true;
    return false;
}

// The chart starts on the first row with ink: DOS may put an empty line
// before what TYPE shows.
int first_row_with_ink(const Picture& p) {
    for (int r = 0; r < TextScreen::ROWS; ++r)
        for (int c = 0; c < TextScreen::COLS; ++c)
            if (cell_has_ink(p, r, c)) return r;
    return TextScreen::ROWS;
}

}  // namespace

bool Glyphs::shows_chart(const Picture& p) {
    int row = first_row_with_ink(p);
    for (int ch = GLYPH_CHART_FIRST; ch <= 0xFF; ++ch) {
        if (ch == ' ' || ch == 0xFF) continue;
        int i = ch - GLYPH_CHART_FIRST;
        int r = row + i / GLYPH_CHART_PER_ROW, c = i % GLYPH_CHART_PER_ROW;
        if (r >= TextScreen::ROWS || !cell_has_ink(p, r, c)) return false;
    }
    return true;
}

void Glyphs::learn_chart(const Picture& p) {
    int row = first_row_with_ink(p);
    chart_row_ = row;
    std::string chars;
    for (int ch = GLYPH_CHART_FIRST; ch <= 0xFF; ++ch) chars.push_back(char(ch));
    learn(p, row, 0, chars, GLYPH_CHART_PER_ROW);
}

}  // namespace dosbox
