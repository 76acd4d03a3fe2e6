// The terminal renderer: a pure function from the frame the terminal shows
// now (or none, when its contents are unknown) to the bytes that turn it into
// the new frame. Only cells that changed are written; cursor moves and colour
// changes are sent only where needed. AnsiScreen is the small terminal the
// tests apply the output to, to check that it reproduces the frame.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "pcsim/frame.h"

namespace pcsim {

// How many colours the terminal takes. The PC's sixteen are named colours on
// any terminal; with 256 or true colour they are the exact ones of a PC's
// text adapter (brown, not dark yellow), whatever the terminal's theme.
enum class Colours { c16, c256, truecolour };

std::string render(const std::optional<Frame>& last, const Frame& next, Colours colours = Colours::c16);

// Understands exactly what render() emits: CUP, SGR (in any of the colour
// forms), ED 2, DECTCEM, DECSCUSR and UTF-8 text.
class AnsiScreen {
public:
    struct Cell {
        char32_t ch = U'?';
        Style style{};
        bool operator==(const Cell&) const = default;
    };
    AnsiScreen();
    // Returns false on anything it does not understand (or a write off-screen).
    bool apply(std::string_view bytes);
    const Cell& at(int r, int c) const { return cells_[size_t(r * COLS + c)]; }
    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }
    bool cursor_visible() const { return visible_; }
    bool cursor_block() const { return block_; }
    int cells_written() const { return written_; }
    void reset_count() { written_ = 0; }
    // True when the screen shows `f` (cells, cursor position, visibility, shape).
    bool shows(const Frame& f) const;
    std::string error;

private:
    bool put(char32_t c);
    Cell cells_[ROWS * COLS];
    int row_ = 0, col_ = 0;
    bool pending_wrap_ = false;
    bool visible_ = true, block_ = false;
    Style style_{};
    int written_ = 0;
};

}  // namespace pcsim
