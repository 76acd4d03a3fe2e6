#include "platform/video.h"

namespace pc {

uint8_t Video::mode() const { return BdaView{m_.mem()}.video_mode(); }

bool Video::text_mode() const {
    // Bit 7 is masked off, so 0x83 counts as mode 3.
    uint8_t md = mode() & 0x7F;
    return md <= 3 || md == 7;
}

static uint16_t segment_for_mode(uint8_t mode) { return (mode & 0x7F) == 7 ? 0xB000 : 0xB800; }

uint8_t Video::char_at(int row, int col) const {
    // Each cell is a character byte, then its attribute: row 1, column 2 reads offset 164.
    return m_.mem().rd8(Memory::linear(segment_for_mode(mode()), uint16_t(row * 160 + col * 2)));
}

uint8_t Video::attr_at(int row, int col) const {
    return m_.mem().rd8(Memory::linear(segment_for_mode(mode()), uint16_t(row * 160 + col * 2 + 1)));
}

std::string Video::row_text(int row) const {
    std::string s;
    s.reserve(100);
    for (int c = 0; c < COLS; ++c) s += cp437_to_utf8(char_at(row, c));
    return s;
}

std::string Video::screen_text() const {
    std::string s;
    for (int r = 0; r < ROWS; ++r) {
        s += row_text(r);
        if (r + 1 < ROWS) s += '\n';
    }
    return s;
}

std::array<uint8_t, 4000> Video::raw() const {
    std::array<uint8_t, 4000> a;
    m_.mem().read_block(Memory::linear(segment_for_mode(mode()), 0), a.data(), a.size());
    return a;
}

// The BIOS keeps the cursor of page 0 for the adapter, which shows that page.
int Video::cursor_row() const { return BdaView{m_.mem()}.cursor_pos(0) >> 8; }
int Video::cursor_col() const { return BdaView{m_.mem()}.cursor_pos(0) & 0xFF; }
uint8_t Video::cursor_start() const { return BdaView{m_.mem()}.get8(BdaView::CURSOR_START); }
uint8_t Video::cursor_end() const { return BdaView{m_.mem()}.get8(BdaView::CURSOR_END); }
bool Video::cursor_visible() const { return (cursor_start() & 0x20) == 0; }

// Rows are searched one by one, so text wrapping onto the next row is not found.
bool Video::contains(std::string_view utf8) const {
    for (int r = 0; r < ROWS; ++r)
        if (row_text(r).find(utf8) != std::string::npos) return true;
    return false;
}

}  // namespace pc
