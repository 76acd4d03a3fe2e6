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
    uint16_t off = uint16_t((row - 1) * 160 + (col - 1) * 2);
    for (const char* p = text; *p; ++p) {
        pc_.pokeb(video_segment, off, uint8_t(*p));
        pc_.pokeb(video_segment, uint16_t(off + 1), attr);
        off = uint16_t(off + 2);
    }
}

}  // namespace gv
