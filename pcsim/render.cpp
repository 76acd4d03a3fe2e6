#include "pcsim/render.h"

#include <vector>

namespace pcsim {

namespace {

// PC colours hold blue in bit 0 and red in bit 2, ANSI the other way round, so the table swaps
// those two bits: PC 1 becomes ANSI 4, and 3 becomes 6. A swap undoes itself, which is why apply()
// can use the same table to get back from ANSI to PC.
constexpr int ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Appends one code point as one to four bytes. U+2588 takes the three-byte branch and gives E2 96
// 88.
void utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The text adapter's sixteen colours, as 0xRRGGBB.
constexpr uint32_t PALETTE[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                  0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The nearest of the 256-colour cube's levels (0, 95, 135, 175, 215, 255)
// for the adapter's 00, 55, AA and FF: each lands on its own level, so the
// sixteen stay sixteen distinct cube entries.
int cube_level(uint32_t v) { return v == 0 ? 0 : v == 0x55 ? 1 : v == 0xAA ? 3 : 5; }
int cube_index(int pc_colour) {
    uint32_t rgb = PALETTE[pc_colour & 15];
    return 16 + 36 * cube_level(rgb >> 16) + 6 * cube_level((rgb >> 8) & 0xFF) + cube_level(rgb & 0xFF);
}

std::string colour_param(int pc_colour, bool background, Colours colours) {
    switch (colours) {
    case Colours::c256: return (background ? "48;5;" : "38;5;") + std::to_string(cube_index(pc_colour));
    case Colours::truecolour: {
        uint32_t rgb = PALETTE[pc_colour & 15];
        return (background ? "48;2;" : "38;2;") + std::to_string(rgb >> 16) + ";" +
               std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF);
    }
    case Colours::c16: break;
    }
    if (background) return std::to_string(ANSI_OF_PC[pc_colour & 7] + 40);
    return std::to_string(ANSI_OF_PC[pc_colour & 7] + (pc_colour & 8 ? 90 : 30));
}

void sgr(std::string& out, const Style& s, Colours colours) {
    out += "\x1b[0;" + colour_param(s.fg, false, colours) + ";" + colour_param(s.bg & 7, true, colours);
    if (s.blink) out += ";5";
    if (s.underline) out += ";4";
    out += 'm';
}

// Frames count rows and columns from 0, the terminal from 1: cup(0, 0) is ESC[1;1H.
std::string cup(int r, int c) { return "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H"; }

bool cursor_same(const Frame& a, const Frame& b) {
    return a.cursor_visible == b.cursor_visible && a.cursor_row == b.cursor_row && a.cursor_col == b.cursor_col &&
           a.cursor_block == b.cursor_block;
}

}  // namespace

std::string render(const std::optional<Frame>& last, const Frame& next, Colours colours) {
    std::string out;
    const bool full = !last || last->mono != next.mono;
    if (full) out += "\x1b[0m\x1b[2J";
    // What the terminal is known to be doing: unknown at the start of each
    // output, since something else may have written in between.
    int cur_r = -1, cur_c = -1;
    std::optional<Style> cur_style;
    bool wrote = false;

    auto changed = [&](int r, int c) {
        return full || last->ch(r, c) != next.ch(r, c) || last->attr(r, c) != next.attr(r, c);
    };
    for (int r = 0; r < ROWS; ++r) {
        for (int c = 0; c < COLS; ++c) {
            if (!changed(r, c)) continue;
            Style st = style_for(next.attr(r, c), next.mono);
            if (cur_r != r || cur_c != c) {
                // Rewriting a short unchanged gap in the current colours is
                // cheaper than a cursor move.
                std::string gap;
                bool fill = cur_r == r && cur_c >= 0 && cur_c < c && cur_style;
                for (int g = cur_c; fill && g < c; ++g) {
                    if (style_for(next.attr(r, g), next.mono) != *cur_style) fill = false;
                    else utf8(gap, glyph_for(next.ch(r, g)));
                }
                std::string move = cup(r, c);
                if (fill && gap.size() < move.size()) out += gap;
                else out += move;
                cur_r = r;
                cur_c = c;
            }
            if (!cur_style || *cur_style != st) {
                sgr(out, st, colours);
                cur_style = st;
            }
            utf8(out, glyph_for(next.ch(r, c)));
            wrote = true;
            if (++cur_c == COLS) cur_r = cur_c = -1;  // pending wrap: position unknown
        }
    }
    if (full || wrote || !cursor_same(*last, next)) {
        if (next.cursor_visible) {
            out += cup(next.cursor_row, next.cursor_col);
            if (full || !last->cursor_visible) out += "\x1b[?25h";
            if (full || !last->cursor_visible || last->cursor_block != next.cursor_block)
                out += next.cursor_block ? "\x1b[1 q" : "\x1b[3 q";
        } else if (full || last->cursor_visible) {
            out += "\x1b[?25l";
        }
    }
    return out;
}

// ---- AnsiScreen ------------------------------------------------------------

AnsiScreen::AnsiScreen() {}

// Stricter than a real terminal: after a glyph in the last column the next one is refused until a
// cursor move arrives, instead of wrapping. That catches a renderer that relies on wrapping, which
// terminals handle differently.
bool AnsiScreen::put(char32_t c) {
    if (pending_wrap_) {
        error = "text written past the end of a row";
        return false;
    }
    if (row_ < 0 || row_ >= ROWS || col_ < 0 || col_ >= COLS) {
        error = "text written off the screen";
        return false;
    }
    cells_[size_t(row_ * COLS + col_)] = Cell{c, style_};
    ++written_;
    if (col_ == COLS - 1) pending_wrap_ = true;
    else ++col_;
    return true;
}

bool AnsiScreen::apply(std::string_view b) {
    size_t i = 0;
    while (i < b.size()) {
        unsigned char c = uint8_t(b[i]);
        if (c == 0x1B) {
            if (i + 1 >= b.size() || b[i + 1] != '[') { error = "ESC without ["; return false; }
            i += 2;
            bool priv = i < b.size() && b[i] == '?';
            if (priv) ++i;
            std::vector<int> params;
            int cur = -1;
            std::string inter;
            while (i < b.size() && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';' || b[i] == ' ')) {
                if (b[i] == ';') { params.push_back(cur < 0 ? 0 : cur); cur = -1; }
                else if (b[i] == ' ') inter += ' ';
                else cur = (cur < 0 ? 0 : cur * 10) + (b[i] - '0');
                ++i;
            }
            if (cur >= 0) params.push_back(cur);
            if (i >= b.size()) { error = "sequence cut short"; return false; }
            char f = b[i++];
            if (!priv && inter.empty() && f == 'H') {
                row_ = (params.size() > 0 ? params[0] : 1) - 1;
                col_ = (params.size() > 1 ? params[1] : 1) - 1;
                pending_wrap_ = false;
            } else if (!priv && inter.empty() && f == 'm') {
                if (params.empty()) params.push_back(0);
                for (size_t k = 0; k < params.size(); ++k) {
                    int p = params[k];
                    if ((p == 38 || p == 48) && k + 1 < params.size()) {
                        int colour = -1;
                        if (params[k + 1] == 5 && k + 2 < params.size()) {
                            for (int n = 0; n < 16; ++n)
                                if (cube_index(n) == params[k + 2]) colour = n;
                            k += 2;
                        } else if (params[k + 1] == 2 && k + 4 < params.size()) {
                            uint32_t rgb = uint32_t(params[k + 2] << 16 | params[k + 3] << 8 | params[k + 4]);
                            for (int n = 0; n < 16; ++n)
                                if (PALETTE[n] == rgb) colour = n;
                            k += 4;
                        }
                        if (colour < 0) { error = "colour outside the PC's sixteen"; return false; }
                        (p == 38 ? style_.fg : style_.bg) = uint8_t(colour);
                        continue;
                    }
                    if (p == 0) style_ = Style{7, 0, false, false};
                    else if (p == 4) style_.underline = true;
                    else if (p == 5) style_.blink = true;
                    else if (p >= 30 && p <= 37) style_.fg = uint8_t(ANSI_OF_PC[p - 30]);
                    else if (p >= 90 && p <= 97) style_.fg = uint8_t(ANSI_OF_PC[p - 90] + 8);
                    else if (p >= 40 && p <= 47) style_.bg = uint8_t(ANSI_OF_PC[p - 40]);
                    else { error = "unexpected SGR " + std::to_string(p); return false; }
                }
            } else if (!priv && inter.empty() && f == 'J' && params.size() == 1 && params[0] == 2) {
                for (auto& cell : cells_) cell = Cell{U' ', style_};
            } else if (priv && f == 'h' && params == std::vector<int>{25}) {
                visible_ = true;
            } else if (priv && f == 'l' && params == std::vector<int>{25}) {
                visible_ = false;
            } else if (!priv && inter == " " && f == 'q' && params.size() == 1) {
                block_ = params[0] <= 2;
            } else {
                error = std::string("unexpected sequence ending in '") + f + "'";
                return false;
            }
            continue;
        }
        // UTF-8
        char32_t cp;
        int extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else { error = "bad UTF-8"; return false; }
        if (extra && i + size_t(extra) >= b.size()) { error = "UTF-8 cut short"; return false; }
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (uint8_t(b[i + k]) & 0x3F);
        i += size_t(extra) + 1;
        if (cp < 0x20) { error = "control code in text"; return false; }
        if (!put(cp)) return false;
    }
    return true;
}

// Maps the frame through the same glyph_for() and style_for() as render(), so it tests the moves
// and encoding, not those mappings. A hidden cursor may be anywhere; a visible one must have been
// placed explicitly, since a pending wrap counts as a mismatch.
bool AnsiScreen::shows(const Frame& f) const {
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c)
            if (!(at(r, c) == Cell{glyph_for(f.ch(r, c)), style_for(f.attr(r, c), f.mono)})) return false;
    if (visible_ != f.cursor_visible) return false;
    if (f.cursor_visible && (row_ != f.cursor_row || col_ != f.cursor_col || pending_wrap_ || block_ != f.cursor_block))
        return false;
    return true;
}

}  // namespace pcsim
