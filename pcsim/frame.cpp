/*
 * Takes a snapshot of the video adapter as a Frame, and turns one cell's attribute and character
 * into terminal colours and a code point. The Frame carries the mono flag because the same
 * attribute byte means different things on the two adapters.
 */
#include "pcsim/frame.h"

#include "platform/video.h"

namespace pcsim {

Frame frame_from_video(const pc::Video& v) {
    Frame f;
    f.cells = v.raw();
    f.cursor_row = v.cursor_row();
    f.cursor_col = v.cursor_col();
    f.cursor_visible = v.cursor_visible() && f.cursor_row >= 0 && f.cursor_row < ROWS && f.cursor_col >= 0 &&
                       f.cursor_col < COLS;
    // Parking a hidden cursor at 0,0 keeps frames that differ only in its position equal.
    if (!f.cursor_visible) f.cursor_row = f.cursor_col = 0;
    // A cursor that covers at least half the cell reads as a block.
    int start = v.cursor_start() & 0x1F, end = v.cursor_end() & 0x1F;
    int height = v.adapter() == pc::Adapter::mono ? 14 : 8;
    // With 8 lines, 6 to 7 gives 2 * 2 = 4, an underline; 4 to 7 gives 8, a block.
    f.cursor_block = end >= start && (end - start + 1) * 2 >= height;
    f.mono = v.adapter() == pc::Adapter::mono;
    return f;
}

Style style_for(uint8_t attr, bool mono) {
    Style s;
    s.blink = attr & 0x80;
    if (!mono) {
        s.fg = attr & 0x0F;
        s.bg = (attr >> 4) & 0x07;
        return s;
    }
    // The monochrome adapter knows only normal, intense, underlined, reverse
    // and invisible.
    uint8_t fg = attr & 0x07, bg = (attr >> 4) & 0x07;
    if (fg == 0 && bg == 0) {
        s.fg = s.bg = 0;
    } else if (fg == 0 && bg == 7) {
        s.fg = 0;
        s.bg = 7;
    } else {
        s.fg = (attr & 0x08) ? 15 : 7;
        s.bg = 0;
        s.underline = fg == 1;
    }
    return s;
}

char32_t glyph_for(uint8_t ch) {
    if (ch == 0) return U' ';
    char32_t u = pc::cp437_to_unicode(ch);
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) return U' ';
    return u;
}

}  // namespace pcsim
