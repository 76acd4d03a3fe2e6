/*
 * Turns the difference between two text frames into terminal bytes, and parses such bytes back to
 * check them. render() walks the cells in row order, tracking where the terminal's cursor is and
 * which style is active, and emits a move, a style or a glyph as each changed cell needs; the
 * cursor is settled last. AnsiScreen keeps its cells, cursor and style between apply() calls, so
 * successive outputs can be fed to it in order and the result compared with a frame through
 * shows(). Both directions share one colour table.
 */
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

// Starts with 0 (reset) so that blink or underline left by the previous style goes away without
// codes of its own. Bit 3 of the foreground selects the bright range: fg 15 on bg 1 gives
// ESC[0;97;44m. The background is cut to its low three bits.
void sgr(std::string& out, const Style& s) {
    int fg = ANSI_OF_PC[s.fg & 7] + (s.fg & 8 ? 90 : 30);
    int bg = ANSI_OF_PC[s.bg & 7] + 40;
    out += "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg);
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

std::string render(const std::optional<Frame>& last, const Frame& next) {
    std::string out;
    // A change of mono forces a full redraw because the same attribute byte may map to another
    // style, which comparing attributes cannot notice. The reset goes before the clear since
    // terminals may erase with the current background.
    const bool full = !last || last->mono != next.mono;
    if (full) out += "\x1b[0m\x1b[2J";
    // What the terminal is known to be doing: unknown at the start of each
    // output, since something else may have written in between.
    int cur_r = -1, cur_c = -1;
    std::optional<Style> cur_style;
    bool wrote = false;

    // full is tested first, which also keeps last from being dereferenced when there is no
    // previous frame.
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
                // A gap can be filled only when the cursor is already on this row, left of the
                // cell, and a style has been sent in this output. Cells in the gap are unchanged,
                // so writing them from next leaves the picture as it was.
                bool fill = cur_r == r && cur_c >= 0 && cur_c < c && cur_style;
                for (int g = cur_c; fill && g < c; ++g) {
                    if (style_for(next.attr(r, g), next.mono) != *cur_style) fill = false;
                    else utf8(gap, glyph_for(next.ch(r, g)));
                }
                std::string move = cup(r, c);
                // Lengths are compared in bytes, not cells: ESC[10;41H is 8 bytes, so up to 7
                // ASCII cells are rewritten, but only two box-drawing glyphs of 3 bytes each.
                if (fill && gap.size() < move.size()) out += gap;
                else out += move;
                cur_r = r;
                cur_c = c;
            }
            if (!cur_style || *cur_style != st) {
                sgr(out, st);
                cur_style = st;
            }
            utf8(out, glyph_for(next.ch(r, c)));
            wrote = true;
            if (++cur_c == COLS) cur_r = cur_c = -1;  // pending wrap: position unknown
        }
    }
    // Writing text drags the terminal's cursor along, so it must be put back after any cell was
    // written, even if both frames have it in the same place. Visibility and shape are sent only
    // when they differ or the cursor was hidden; a hidden cursor that merely moves produces no
    // bytes.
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

// Consumes the bytes left to right and stops at the first one it rejects, with the reason in
// error; whatever came before has already taken effect. No partial sequence is carried over, so an
// escape sequence or a UTF-8 character must lie whole within one call.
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
            // Collects numbers, semicolons and spaces up to the final byte. For ESC[3 q this
            // leaves params {3}, inter " " and final byte q; the space is kept apart because it is
            // part of what identifies the cursor-shape command.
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
                for (int p : params) {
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
        // The last continuation byte sits at i + extra, so that index must exist before the loop
        // below reads it.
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
