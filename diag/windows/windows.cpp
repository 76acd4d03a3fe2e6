/*
 * Draws text screens through the console library and int 10h, and reads keys through int 16h. The
 * active text window and colours are shared state: frame_window leaves the box's interior active,
 * so callers print inside it until they restore the screen or choose another window. A screen_save
 * must come before its screen_restore, and cursor_hide before cursor_show. Key waits and pauses
 * keep polling for Ctrl-Break, which is passed on as int 23h.
 */
#include "diag/windows/windows.h"

#include <cstring>

namespace diag {

namespace {
struct FrameChars {
    uint8_t top_left, top, top_right, side, bottom_left, bottom, bottom_right;
};
constexpr FrameChars DOUBLE_FRAME{0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xCD, 0xBC};
constexpr FrameChars TITLE_FRAME{0xD5, 0xCD, 0xB8, 0xB3, 0xC0, 0xC4, 0xD9};
}  // namespace

pc::Conio& Windows::con() {
    if (!con_.attached()) con_.attach(pc_);
    return con_;
}

bool Windows::bios_key_waiting(uint16_t* key) {
    pc::Regs r{};
    r.ah = 0x01;
    pc_.int86(0x16, r);
    if (r.zf()) return false;
    if (key) *key = r.ax;
    return true;
}

uint16_t Windows::bios_key_take() {
    pc::Regs r{};
    r.ah = 0x00;
    pc_.int86(0x16, r);
    return r.ax;
}

uint8_t Windows::bios_shift_flags() {
    pc::Regs r;
    r.ah = 0x02;
    pc_.int86(0x16, r);
    return r.al;
}

void Windows::kbd_flush() {
    while (bios_key_waiting()) bios_key_take();
}

namespace {
constexpr uint8_t BDA_SEG = 0x40;
constexpr uint16_t BDA_BREAK = 0x71;
constexpr uint8_t BREAK_BIT = 0x80;
// A pause looks for Ctrl-Break this often.
constexpr unsigned PAUSE_SLICE_MS = 10;
}  // namespace

void Windows::break_forget() {
    pc_.pokeb(BDA_SEG, BDA_BREAK, uint8_t(pc_.peekb(BDA_SEG, BDA_BREAK) & ~BREAK_BIT));
}

// The mark is cleared before int 23h so that one press runs the handler once. The buffer is peeked
// first and a key taken just when it is 0000h, so a real key at the front stays for the next
// reader.
void Windows::break_check() {
    uint8_t flag = pc_.peekb(BDA_SEG, BDA_BREAK);
    if (!(flag & BREAK_BIT)) return;
    pc_.pokeb(BDA_SEG, BDA_BREAK, uint8_t(flag & ~BREAK_BIT));
    // The zero key the BIOS leaves for it is no key to read.
    uint16_t key = 0;
    if (bios_key_waiting(&key) && key == 0) bios_key_take();
    pc::Regs r{};
    pc_.int86(0x23, r);
}

// Polls instead of calling int 16h function 0 at once: that call waits inside the BIOS until a key
// comes, and break_check would not be reached meanwhile.
uint16_t Windows::key_wait_bios() {
    for (;;) {
        break_check();
        if (!bios_key_waiting()) continue;
        // A zero key is what Ctrl-Break leaves behind: the check above acts on it.
        if (uint16_t key = bios_key_take()) return key;
    }
}

int Windows::key_wait() { return key_wait_bios() & 0xFF; }

// Sliced so that Ctrl-Break is noticed within about 10 ms: 25 ms runs as 10, 10 and 5 with a check
// after each. A pause of 0 makes no check.
void Windows::pause_ms(unsigned ms) {
    while (ms > 0) {
        unsigned slice = ms < PAUSE_SLICE_MS ? ms : PAUSE_SLICE_MS;
        pc_.delay(slice);
        ms -= slice;
        break_check();
    }
}

// Returns the mode found on entry, not the one left: a start in 40-column mode 1 returns 1
// although the screen is now in 80 columns. The requested colours count in colour text modes 1 and
// 3; other modes get white on black. A border of -1 means the border is not touched.
int Windows::video_setup(int fg, int bg) {
    pc::Conio& c = con();
    c.text_mode_select(pc::Conio::MODE_CURRENT);
    pc::TextInfo ti;
    c.text_info(&ti);
    int found = ti.video_mode;
    int border = -1;
    switch (found) {
        case 0:
            c.text_mode_select(pc::Conio::MODE_BW80);
            normal_fg = WHITE, normal_bg = BLACK;
            break;
        case 2:
        case 7:
            normal_fg = WHITE, normal_bg = BLACK;
            break;
        case 1:
            c.text_mode_select(pc::Conio::MODE_C80);
            normal_fg = int16_t(fg), normal_bg = int16_t(bg);
            border = bg;
            break;
        case 3:
            normal_fg = int16_t(fg), normal_bg = int16_t(bg);
            border = bg;
            break;
        default:
            normal_fg = WHITE, normal_bg = BLACK;
            border = 0;
            break;
    }
    if (border >= 0) {
        pc::Regs r{};
        r.ah = 0x0B;
        r.bh = 0;
        r.bl = uint8_t(border);
        pc_.int86(0x10, r);
    }
    colors_normal();
    return found;
}

void Windows::colors_normal() {
    pc::Conio& c = con();
    c.text_colour(normal_fg);
    c.text_background(normal_bg);
}

void Windows::clear_normal() {
    colors_normal();
    con().window_clear();
}

void Windows::colors_inverse() {
    pc::Conio& c = con();
    c.text_colour(BLACK);
    c.text_background(WHITE);
}

void Windows::full_window() { con().window_define(1, 1, 80, 25); }

void Windows::work_area_clear() {
    pc::Conio& c = con();
    c.window_define(1, 4, 80, 24);
    c.text_colour(WHITE);
    c.text_background(BLACK);
    c.window_clear();
}

void Windows::status_row_clear() {
    pc::Conio& c = con();
    c.window_define(1, 25, 80, 25);
    colors_inverse();
    c.window_clear();
}

void Windows::status_line(const char* text) {
    pc::Conio& c = con();
    full_window();
    status_row_clear();
    c.cursor_goto(1, 1);
    c.put_string(text);
    full_window();
}

void Windows::put_centered(const char* text) {
    pc::Conio& c = con();
    int column = (80 - int(std::strlen(text))) / 2;
    c.cursor_goto(column, c.cursor_y());
    c.put_string(text);
}

void Windows::centered_line(const char* text) {
    put_centered(text);
    con().put_string("\r\n");
}

void Windows::centered_title(const char* text, const char* after) {
    pc::Conio& c = con();
    put_centered(text);
    c.put_string("\r\n");
    // Blanks at either end stay blanks, so the dashes stand under the words.
    char dashes[81];
    size_t n = std::strlen(text);
    if (n > 80) n = 80;
    // Text and dashes have equal length and so centre on the same column: "  AB " gives "  -- ". A
    // text of blanks alone gets no dashes.
    size_t first = 0, last = n;
    while (first < n && text[first] == ' ') ++first;
    while (last > first && text[last - 1] == ' ') --last;
    for (size_t i = 0; i < n; ++i) dashes[i] = i >= first && i < last ? '-' : ' ';
    dashes[n] = '\0';
    put_centered(dashes);
    c.put_string(after);
}

// The shape is read on the first call alone; a second hide would otherwise remember the hidden
// shape and cursor_show would bring back no cursor. Bit 5 of the start line, 0x20, turns the
// cursor off.
void Windows::cursor_hide() {
    if (!cursor_remembered_) {
        pc::Regs r{};
        r.ah = 0x03;
        r.bh = 0;
        pc_.int86(0x10, r);
        cursor_start_line_ = r.ch;
        cursor_end_line_ = r.cl;
        cursor_remembered_ = true;
    }
    pc::Regs r{};
    r.ah = 0x01;
    r.ch = 0x20;
    r.cl = 0x20;
    pc_.int86(0x10, r);
}

void Windows::cursor_show() {
    pc::Regs r{};
    r.ah = 0x01;
    r.ch = cursor_start_line_;
    r.cl = cursor_end_line_;
    pc_.int86(0x10, r);
}

void Windows::screen_save() { screen_save_to(save_slot); }

void Windows::screen_restore() { screen_restore_from(save_slot); }

// Saves just the active window's area, so whatever is drawn outside it is not undone by the
// restore. The info comes first because it supplies the corners.
void Windows::screen_save_to(SaveRecord& record) {
    pc::Conio& c = con();
    c.text_info(&record.info);
    c.rect_read(record.info.win_left, record.info.win_top, record.info.win_right, record.info.win_bottom,
                record.cells);
}

void Windows::screen_restore_from(const SaveRecord& record) {
    pc::Conio& c = con();
    const pc::TextInfo& ti = record.info;
    c.rect_write(ti.win_left, ti.win_top, ti.win_right, ti.win_bottom, record.cells);
    c.text_attribute(ti.attribute);
    // The window must be set before the cursor: the saved position counts from the window's
    // corner, and defining a window moves the cursor to its start.
    c.window_define(ti.win_left, ti.win_top, ti.win_right, ti.win_bottom);
    c.cursor_goto(ti.cursor_x, ti.cursor_y);
}

void Windows::frame_window(int left, int top, int right, int bottom, int text_fg, int text_bg,
                           int style, const char* title, int frame_fg, int frame_bg, int save) {
    const FrameChars& f = style == 1 ? DOUBLE_FRAME : TITLE_FRAME;
    if (save == 1) screen_save();
    full_window();

    // Function 06h with al = 0 blanks an area whose corners count from 0, while the console counts
    // from 1. A box of 40, 10, 77, 20 clears columns 41 to 77 and rows 11 to 20: the interior plus
    // the right and bottom edges, which the frame then overwrites.
    pc::Regs blank{};
    blank.ah = 0x06;
    blank.al = 0;
    blank.bh = uint8_t(text_bg * 16 + text_fg);
    blank.ch = uint8_t(top);
    blank.cl = uint8_t(left);
    blank.dh = uint8_t(bottom - 1);
    blank.dl = uint8_t(right - 1);
    pc_.int86(0x10, blank);

    pc::Conio& c = con();
    c.text_colour(frame_fg);
    c.text_background(frame_bg);
    c.cursor_goto(left, top);
    c.put_char(char(f.top_left));
    for (int i = 0; i < right - left; ++i) c.put_char(char(f.top));
    if (title[0] != '\0') {
        c.cursor_goto(left + 1, top);
        c.put_format("[ %s ]", title);
    }
    c.cursor_goto(right, top);
    c.put_char(char(f.top_right));

    c.cursor_goto(left, bottom);
    c.put_char(char(f.bottom_left));
    for (int i = 0; i < right - left - 1; ++i) c.put_char(char(f.bottom));
    c.cursor_goto(right, bottom);
    c.put_char(char(f.bottom_right));

    for (int row = top + 1; row <= bottom - 1; ++row) {
        for (int col : {left, right}) {
            c.cursor_goto(col, row);
            // Function 09h writes at the cursor without moving it, so a side in the last column
            // cannot wrap. It takes its colour from bl, not from the console's settings.
            pc::Regs side{};
            side.ah = 0x09;
            side.al = f.side;
            side.bh = 0;
            side.bl = uint8_t(frame_bg * 16 + frame_fg);
            side.cx = 1;
            pc_.int86(0x10, side);
        }
    }

    // Both spans must be at least 2 to leave an interior; a register panel, bottom = top + 2, gets
    // one row.
    c.window_define(left + 1, top + 1, right - 1, bottom - 1);
    c.text_colour(text_fg);
    c.text_background(text_bg);
    c.cursor_goto(1, 1);
}

}  // namespace diag
