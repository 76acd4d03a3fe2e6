// Screen helpers shared by GVH, GVR and gvtitle: where the text screen is,
// and writing a text straight into it without moving the cursor.
#pragma once
#include <cstdint>

#include "common/module_context.h"

namespace gv {

class Screen {
public:
    explicit Screen(ModuleContext& pc) : pc_(pc) {}

    // Asks the BIOS for the video mode once: mode 7 is the monochrome
    // adapter at B000h, anything else is taken as colour text at B800h.
    void video_detect();
    // Writes the zero-terminated `text` at the 1-based row and column
    // (values below 1 count as 1), character then attribute per cell, with
    // no wrap. Callers keep their texts inside the screen.
    void screen_put_text(int row, int col, const char* text, uint8_t attr);
    // Clears the whole 80 x 25 screen through the BIOS (int 10h function 06h,
    // AL = 0) with `attr`, then puts the cursor of page 0 at the 0-based row
    // and column (function 02h).
    void screen_clear(uint8_t attr);
    void screen_cursor(uint8_t row, uint8_t col);

    uint16_t video_segment = 0xB800;
    uint16_t colour_display = 1;

private:
    ModuleContext& pc_;
};

}  // namespace gv
