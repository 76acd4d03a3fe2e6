// The text video adapter: colour (mode 3 at B800h) or monochrome (mode 7 at
// B000h). The BIOS keeps mode, cursor and page in the data area; this class
// holds what only the hardware knows (border colour, the adapter) and reads
// the screen for tests and the front end.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace pc {

// Code page 437 to Unicode.
char32_t cp437_to_unicode(uint8_t c);
std::string cp437_to_utf8(uint8_t c);

class Video {
public:
    static constexpr int COLS = 80, ROWS = 25;
    explicit Video(Machine& m, Adapter a) : m_(m), adapter_(a) {}

    Adapter adapter() const { return adapter_; }
    uint16_t text_segment() const { return adapter_ == Adapter::mono ? 0xB000 : 0xB800; }
    uint8_t border() const { return border_; }
    void set_border(uint8_t c) { border_ = c; }
    // The mode as last set through the BIOS (also at 0040:0049).
    uint8_t mode() const;
    bool text_mode() const;

    // Side-effect-free reads for tests and the front end (page 0).
    uint8_t char_at(int row, int col) const;   // 0-based
    uint8_t attr_at(int row, int col) const;
    std::string row_text(int row) const;       // 80 cells as UTF-8
    std::string screen_text() const;           // 25 lines joined with '\n'
    std::array<uint8_t, 4000> raw() const;
    int cursor_row() const;
    int cursor_col() const;
    uint8_t cursor_start() const;  // scan lines; start with bit 5 set = hidden
    uint8_t cursor_end() const;
    bool cursor_visible() const;
    bool contains(std::string_view utf8) const;  // within one row

    // Bell requests from the BIOS teletype; the front end rings and clears.
    int bells = 0;

private:
    Machine& m_;
    Adapter adapter_;
    uint8_t border_ = 0;
};

}  // namespace pc
