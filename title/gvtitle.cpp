/*
 * Clears the screen, paints the title rows one by one, parks the cursor beneath them and ends with
 * status 0.
 */
#include "title/gvtitle.h"

#include <memory>

#include "title/title_rows.h"

namespace gvtitle {

namespace {
constexpr uint8_t TITLE_ATTR = 0x07;
constexpr int CURSOR_ROW_AFTER = 20;  // 1-based, below the picture
}  // namespace

int Gvtitle::main(int, char**) {
    title_main();
    return 0;
}

pc::ImageLayout Gvtitle::image() const {
    pc::ImageLayout l;
    l.code_paragraphs = 0x40;
    l.data_paragraphs = 0x60;  // the picture and a little stack
    return l;
}

void Gvtitle::title_main() {
    screen_.video_detect();

    screen_.screen_clear(TITLE_ATTR);
    screen_.screen_cursor(0, 0);

    // Screen rows count from 1 but the array from 0: row 2 starts at byte 80.
    for (int n = 1; n <= TITLE_ROW_COUNT; ++n)
        screen_.screen_put_text(n, 1, &title_rows[(n - 1) * TITLE_ROW_STRIDE], TITLE_ATTR);

    // The cursor call counts from 0, so row 20 is passed as 19.
    screen_.screen_cursor(CURSOR_ROW_AFTER - 1, 0);
}

}  // namespace gvtitle
