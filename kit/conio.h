// The console run-time library that a DOS C program links for full-screen
// text work: a text window with its own cursor, output in a current
// attribute with wrapping and scrolling, colours, copies of screen
// rectangles, the text-info record, text-mode selection, a switch between
// writing straight into screen memory and going through the video BIOS,
// keyboard input through DOS, and a millisecond pause.
//
// It is part of the program it is linked into (each program has its own
// Conio object) and reaches the machine only the way such a library does:
// screen memory, the video BIOS (int 10h), DOS (int 21h) and the delay
// primitive. Coordinates are 1-based: column 1 to 80, row 1 to 25.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "kit/program.h"

namespace pc {

// The text-info record: eleven bytes, in this order.
struct TextInfo {
    uint8_t win_left = 1;
    uint8_t win_top = 1;
    uint8_t win_right = 80;
    uint8_t win_bottom = 25;
    uint8_t attribute = 0x07;         // current attribute
    uint8_t normal_attribute = 0x07;  // attribute found at start-up
    uint8_t video_mode = 3;
    uint8_t screen_height = 25;
    uint8_t screen_width = 80;
    uint8_t cursor_x = 1;             // window-relative
    uint8_t cursor_y = 1;
};
static_assert(sizeof(TextInfo) == 11);

class Conio {
public:
    // Arguments of text_mode_select.
    static constexpr int MODE_CURRENT = -1;  // the mode the console records
    static constexpr int MODE_BW80 = 2;
    static constexpr int MODE_C80 = 3;

    // Binds the console to the program it is linked into and takes the start-up state: the
    // video mode (int 10h 0Fh), the cursor position (int 10h 03h) and the
    // attribute of the cell under the cursor as the normal attribute. The
    // window is the whole screen.
    void attach(Program& p);
    bool attached() const { return p_ != nullptr; }

    // On: output is written straight into screen memory. Off: through the
    // video BIOS (int 10h 02h set cursor, 09h write character and attribute,
    // 06h scroll). The bell always goes through the BIOS teletype (0Eh).
    bool direct_video = true;

    // ---- the text window --------------------------------------------
    // An invalid rectangle (outside the screen, or left > right, top >
    // bottom) is ignored; a valid one also puts the cursor at its (1, 1).
    void window_define(int left, int top, int right, int bottom);
    // Blanks in the current attribute; cursor to (1, 1).
    void window_clear();
    // Window-relative; a position outside the window is ignored.
    void cursor_goto(int x, int y);
    int cursor_x() const { return cx_; }
    int cursor_y() const { return cy_; }

    // ---- output in the current attribute --------------------------------
    // CR goes to column 1, LF one row down (scrolling at the bottom), BS one
    // column left, BEL rings; anything else is written and advances the
    // cursor, wrapping at the right edge and scrolling the window up one row
    // when it passes the bottom.
    void put_char(char c);
    void put_string(const char* s);
    // printf-style; returns the number of characters written. Output longer
    // than 511 characters is cut there.
    int put_format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int put_vformat(const char* fmt, va_list ap);

    // ---- colours ---------------------------------------------------------
    // attribute = (attribute AND 70h) OR (colour AND 8Fh)
    void text_colour(int colour);
    // attribute = (attribute AND 8Fh) OR ((colour * 16) AND 70h): a
    // background never sets the blink bit.
    void text_background(int colour);
    void text_attribute(int attribute) { attr_ = uint8_t(attribute); }
    uint8_t attribute() const { return attr_; }
    uint8_t normal_attribute() const { return normal_attr_; }

    // ---- screen rectangles (screen coordinates, 2 bytes per cell) --------
    // Returns false, copying nothing, for a rectangle outside the screen.
    bool rect_read(int left, int top, int right, int bottom, void* dst);
    bool rect_write(int left, int top, int right, int bottom, const void* src);

    void text_info(TextInfo* out) const;

    // MODE_CURRENT, MODE_BW80 or MODE_C80 (anything else counts as the
    // current mode). The video mode is set through the BIOS only when it
    // differs from the one in use; in every case the whole screen becomes
    // the window and the attribute goes back to the normal attribute.
    void text_mode_select(int mode);
    int video_mode() const { return mode_; }

    // ---- keyboard and time -----------------------------------------------
    // DOS int 21h 0Bh: true when a key is waiting. A pending Ctrl-Break is
    // noticed here (DOS then calls int 23h).
    bool key_check();
    // DOS int 21h 08h: one character without echo, waiting for it; a key
    // without a character gives 0 and then its scan code on the next call.
    // Notices Ctrl-Break.
    int key_read();
    // Waits `ms` milliseconds (the delay primitive). After every PAUSE_SLICE_MS of
    // pausing (counted across calls) it looks at the keyboard through DOS,
    // so that a Ctrl-Break pressed during a long wait, or during a loop of
    // short pauses, is acted on at once.
    void pause_ms(unsigned ms);

    static constexpr unsigned PAUSE_SLICE_MS = 50;

private:
    uint16_t screen_segment() const;
    void write_cell(int col, int row, uint8_t ch, uint8_t attr);  // 0-based screen cell
    void scroll_up();        // the window, one row
    void bios_scroll_window(uint8_t lines);
    void sync_cursor();      // hardware cursor to the console cursor
    void bell();
    void out_char(char c);   // put_char without the cursor update

    Regs video_call(uint8_t ah, uint8_t al = 0);
    void cursor_read();      // console cursor from the BIOS cursor

    Program* p_ = nullptr;
    int left_ = 1, top_ = 1, right_ = 80, bottom_ = 25;
    int cx_ = 1, cy_ = 1;
    uint8_t attr_ = 0x07;
    uint8_t normal_attr_ = 0x07;
    int mode_ = 3;
    int width_ = 80, height_ = 25;
    unsigned since_check_ = 0;  // ms paused since the last keyboard look
};

}  // namespace pc
