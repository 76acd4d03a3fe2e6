#include "kit/conio.h"

#include <stdio.h>

namespace pc {

namespace {
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
int min(int a, int b) { return a < b ? a : b; }
}  // namespace

Regs Conio::video_call(uint8_t ah, uint8_t al) {
    Regs r{};
    r.ah = ah;
    r.al = al;
    p_->int86(0x10, r);
    return r;
}

void Conio::cursor_read() {
    Regs c{};
    c.ah = 0x03;
    c.bh = 0;
    p_->int86(0x10, c);
    cx_ = clamp(int(c.dl) + 1, 1, width_);
    cy_ = clamp(int(c.dh) + 1, 1, height_);
}

void Conio::attach(Program& p) {
    p_ = &p;
    Regs r = video_call(0x0F);
    mode_ = r.al & 0x7F;
    width_ = r.ah ? r.ah : 80;
    if (width_ > 80) width_ = 80;
    height_ = 25;
    left_ = 1, top_ = 1, right_ = width_, bottom_ = height_;
    cursor_read();
    uint16_t off = uint16_t(((cy_ - 1) * width_ + (cx_ - 1)) * 2 + 1);
    uint8_t a = p_->peekb(screen_segment(), off);
    // A screen nobody has written to yet holds zero attributes; black on
    // black would make every later "normal" text invisible.
    normal_attr_ = a ? a : 0x07;
    attr_ = normal_attr_;
}

uint16_t Conio::screen_segment() const { return mode_ == 7 ? 0xB000 : 0xB800; }

void Conio::window_define(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > width_ || bottom > height_ || left > right || top > bottom)
        return;
    left_ = left, top_ = top, right_ = right, bottom_ = bottom;
    cx_ = 1, cy_ = 1;
    sync_cursor();
}

void Conio::cursor_goto(int x, int y) {
    if (x < 1 || y < 1 || left_ + x - 1 > right_ || top_ + y - 1 > bottom_) return;
    cx_ = x, cy_ = y;
    sync_cursor();
}

void Conio::sync_cursor() {
    Regs r{};
    r.ah = 0x02;
    r.bh = 0;
    r.dh = uint8_t(top_ + cy_ - 2);
    r.dl = uint8_t(left_ + cx_ - 2);
    p_->int86(0x10, r);
}

void Conio::write_cell(int col, int row, uint8_t ch, uint8_t attr) {
    if (direct_video) {
        uint16_t off = uint16_t((row * width_ + col) * 2);
        p_->pokeb(screen_segment(), off, ch);
        p_->pokeb(screen_segment(), uint16_t(off + 1), attr);
        return;
    }
    Regs r{};
    r.ah = 0x02;
    r.bh = 0;
    r.dh = uint8_t(row);
    r.dl = uint8_t(col);
    p_->int86(0x10, r);
    Regs w{};
    w.ah = 0x09;
    w.al = ch;
    w.bh = 0;
    w.bl = attr;
    w.cx = 1;
    p_->int86(0x10, w);
}

// Video BIOS function 06h over the active window (0 lines clears it).
void Conio::bios_scroll_window(uint8_t lines) {
    Regs r{};
    r.ah = 0x06;
    r.al = lines;
    r.bh = attr_;
    r.ch = uint8_t(top_ - 1);
    r.cl = uint8_t(left_ - 1);
    r.dh = uint8_t(bottom_ - 1);
    r.dl = uint8_t(right_ - 1);
    p_->int86(0x10, r);
}

void Conio::scroll_up() {
    if (!direct_video) {
        bios_scroll_window(1);
        return;
    }
    uint16_t seg = screen_segment();
    for (int row = top_ - 1; row < bottom_ - 1; ++row)
        for (int col = left_ - 1; col < right_; ++col) {
            uint16_t to = uint16_t((row * width_ + col) * 2);
            uint16_t from = uint16_t(to + width_ * 2);
            p_->poke(seg, to, p_->peek(seg, from));
        }
    uint16_t blank = uint16_t(attr_ << 8 | ' ');
    for (int col = left_ - 1; col < right_; ++col)
        p_->poke(seg, uint16_t(((bottom_ - 1) * width_ + col) * 2), blank);
}

void Conio::window_clear() {
    if (direct_video) {
        uint16_t blank = uint16_t(attr_ << 8 | ' ');
        for (int row = top_ - 1; row < bottom_; ++row)
            for (int col = left_ - 1; col < right_; ++col)
                p_->poke(screen_segment(), uint16_t((row * width_ + col) * 2), blank);
    } else {
        bios_scroll_window(0);
    }
    cx_ = 1, cy_ = 1;
    sync_cursor();
}

void Conio::bell() { video_call(0x0E, 0x07); }

void Conio::out_char(char c) {
    int rows = bottom_ - top_ + 1, cols = right_ - left_ + 1;
    switch (c) {
        case '\r': cx_ = 1; return;
        case '\n':
            if (++cy_ > rows) { scroll_up(); cy_ = rows; }
            return;
        case '\a': bell(); return;
        case '\b': if (cx_ > 1) --cx_; return;
        default: break;
    }
    write_cell(left_ + cx_ - 2, top_ + cy_ - 2, uint8_t(c), attr_);
    if (++cx_ > cols) {
        cx_ = 1;
        if (++cy_ > rows) { scroll_up(); cy_ = rows; }
    }
}

void Conio::put_char(char c) {
    out_char(c);
    sync_cursor();
}

void Conio::put_string(const char* s) {
    while (*s) out_char(*s++);
    sync_cursor();
}

int Conio::put_vformat(const char* fmt, va_list ap) {
    char buf[512];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    put_string(buf);
    return min(n, int(sizeof buf) - 1);
}

int Conio::put_format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = put_vformat(fmt, ap);
    va_end(ap);
    return n;
}

void Conio::text_colour(int colour) { attr_ = uint8_t((attr_ & 0x70) | (colour & 0x8F)); }

void Conio::text_background(int colour) {
    attr_ = uint8_t((attr_ & 0x8F) | ((colour << 4) & 0x70));
}

bool Conio::rect_read(int left, int top, int right, int bottom, void* dst) {
    if (left < 1 || top < 1 || right > width_ || bottom > height_ || left > right || top > bottom)
        return false;
    auto* d = static_cast<uint8_t*>(dst);
    for (int row = top - 1; row < bottom; ++row)
        for (int col = left - 1; col < right; ++col) {
            uint16_t off = uint16_t((row * width_ + col) * 2);
            *d++ = p_->peekb(screen_segment(), off);
            *d++ = p_->peekb(screen_segment(), uint16_t(off + 1));
        }
    return true;
}

bool Conio::rect_write(int left, int top, int right, int bottom, const void* src) {
    if (left < 1 || top < 1 || right > width_ || bottom > height_ || left > right || top > bottom)
        return false;
    auto* s = static_cast<const uint8_t*>(src);
    for (int row = top - 1; row < bottom; ++row)
        for (int col = left - 1; col < right; ++col) {
            uint16_t off = uint16_t((row * width_ + col) * 2);
            p_->pokeb(screen_segment(), off, *s++);
            p_->pokeb(screen_segment(), uint16_t(off + 1), *s++);
        }
    return true;
}

void Conio::text_info(TextInfo* out) const {
    out->win_left = uint8_t(left_);
    out->win_top = uint8_t(top_);
    out->win_right = uint8_t(right_);
    out->win_bottom = uint8_t(bottom_);
    out->attribute = attr_;
    out->normal_attribute = normal_attr_;
    out->video_mode = uint8_t(mode_);
    out->screen_height = uint8_t(height_);
    out->screen_width = uint8_t(width_);
    out->cursor_x = uint8_t(cx_);
    out->cursor_y = uint8_t(cy_);
}

void Conio::text_mode_select(int mode) {
    int target = (mode == MODE_BW80 || mode == MODE_C80) ? mode : mode_;
    Regs r = video_call(0x0F);
    if ((r.al & 0x7F) != target) {
        video_call(0x00, uint8_t(target));
        r = video_call(0x0F);
    }
    mode_ = r.al & 0x7F;
    width_ = min(r.ah ? int(r.ah) : 80, 80);
    height_ = 25;
    left_ = 1, top_ = 1, right_ = width_, bottom_ = height_;
    attr_ = normal_attr_;
    cursor_read();
}

bool Conio::key_check() {
    Regs r{};
    r.ah = 0x0B;
    p_->int86(0x21, r);
    return r.al != 0;
}

int Conio::key_read() {
    Regs r{};
    r.ah = 0x08;
    p_->int86(0x21, r);
    return r.al;
}

void Conio::pause_ms(unsigned ms) {
    while (ms > 0) {
        unsigned slice = PAUSE_SLICE_MS - since_check_;
        if (ms < slice) slice = ms;
        p_->delay(slice);
        ms -= slice;
        since_check_ += slice;
        if (since_check_ >= PAUSE_SLICE_MS) {
            since_check_ = 0;
            key_check();
        }
    }
}

}  // namespace pc
