/*
 * Writes characters and attributes straight into text video memory, and leaves mode detection,
 * clearing and cursor moves to BIOS interrupt 10h.
 */
#include "common/screen.h"

namespace gv {

void Screen::video_detect() {
    pc::Regs r;
    r.ah = 0x0F;
    pc_.int86(0x10, r);
    if (r.al == 7) {
        video_segment = 0xB000;
        colour_display = 0;
    } else {
        video_segment = 0xB800;
        colour_display = 1;
    }
}

void Screen::screen_put_text(int row, int col, const char* text, uint8_t attr) {
    if (row < 1) row = 1;
    if (col < 1) col = 1;
    // Each row is 80 cells of 2 bytes, so row 2, column 3 gives 160 + 4 = offset 164, and text
    // running past column 80 continues on the next row.
    uint16_t off = uint16_t((row - 1) * 160 + (col - 1) * 2);
    for (const char* p = text; *p; ++p) {
        pc_.pokeb(video_segment, off, uint8_t(*p));
        pc_.pokeb(video_segment, uint16_t(off + 1), attr);
        off = uint16_t(off + 2);
    }
}

void Screen::screen_clear(uint8_t attr) {
    pc::Regs r;
    r.ah = 0x06;  // scroll up; AL = 0 clears the window
    r.al = 0;
    r.bh = attr;
    r.ch = 0;
    r.cl = 0;
    r.dh = 24;
    r.dl = 79;
    pc_.int86(0x10, r);
}

void Screen::screen_cursor(uint8_t row, uint8_t col) {
    pc::Regs r;
    r.ah = 0x02;
    r.bh = 0;
    r.dh = row;
    r.dl = col;
    pc_.int86(0x10, r);
}

}  // namespace gv
