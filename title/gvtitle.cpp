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

    pc::Regs r;
    r.ah = 0x06;  // scroll up; AL = 0 clears the window
    r.al = 0;
    r.bh = TITLE_ATTR;
    r.ch = 0;
    r.cl = 0;
    r.dh = 24;
    r.dl = 79;
    int86(0x10, r);

    pc::Regs c;
    c.ah = 0x02;
    c.bh = 0;
    c.dh = 0;
    c.dl = 0;
    int86(0x10, c);

    for (int n = 1; n <= TITLE_ROW_COUNT; ++n)
        screen_.screen_put_text(n, 1, &title_rows[(n - 1) * TITLE_ROW_STRIDE], TITLE_ATTR);

    pc::Regs e;
    e.ah = 0x02;
    e.bh = 0;
    e.dh = CURSOR_ROW_AFTER - 1;
    e.dl = 0;
    int86(0x10, e);
}

}  // namespace gvtitle
