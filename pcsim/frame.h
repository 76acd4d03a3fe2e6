// One picture of a PC's text screen as the terminal shows it: the 80 x 25
// cells as screen memory holds them (character, attribute) and the hardware
// cursor.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace pc { class Video; }

namespace pcsim {

constexpr int ROWS = 25, COLS = 80;

struct Frame {
    std::array<uint8_t, ROWS * COLS * 2> cells{};  // as in screen memory
    int cursor_row = 0, cursor_col = 0;            // 0-based
    bool cursor_visible = true;
    bool cursor_block = false;                     // a block, else an underline
    bool mono = false;                             // attributes read the monochrome way

    uint8_t ch(int r, int c) const { return cells[size_t((r * COLS + c) * 2)]; }
    uint8_t attr(int r, int c) const { return cells[size_t((r * COLS + c) * 2 + 1)]; }
    void set(int r, int c, uint8_t ch, uint8_t attr) {
        cells[size_t((r * COLS + c) * 2)] = ch;
        cells[size_t((r * COLS + c) * 2 + 1)] = attr;
    }
    bool operator==(const Frame&) const = default;
};

// Reads what the video adapter shows now.
Frame frame_from_video(const pc::Video& v);

// How an attribute looks on a terminal: PC colour numbers 0-15.
struct Style {
    uint8_t fg = 7, bg = 0;
    bool blink = false, underline = false;
    bool operator==(const Style&) const = default;
};
Style style_for(uint8_t attr, bool mono);
// The character a cell shows, as a Unicode code point (never a control code).
char32_t glyph_for(uint8_t ch);

}  // namespace pcsim
