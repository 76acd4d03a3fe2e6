// The text-window toolkit every screen of vandrel is built from: text mode
// and normal colours, framed titled boxes whose interior becomes the active
// text window, the black-on-grey status line on row 25, centred lines, the
// hardware cursor, and the single screen-save slot.
//
// vandrel is one program object (diag::Vandrel, diag/shell/shell.h) holding
// one component per subsystem; each component is given the program and the
// components it works with, and reaches the machine only through the
// program's primitives and the console library `con()`:
//
//   Windows            text windows, keys, pauses   diag/windows/windows.h
//   SerialDriver       UART, 8259, receive queue    diag/serial/driver.h
//   PortLogin          port table, menus            diag/shell/port_login.h
//   SRegisterListing   the modem's S registers      diag/tests/s_registers.h
//   RegisterDisplay    register panels and check    diag/tests/registers.h
//   PreliminaryChecks  the set-up run               diag/tests/preliminary.h
//   InteractiveMode    the manual terminal          diag/tests/interactive.h
//   CarrierTest        the carrier tests            diag/tests/carrier.h
#pragma once
#include <cstdint>

#include "common/module_context.h"
#include "kit/conio.h"

namespace diag {

// Where a window and its settings are kept while a box covers them.
struct SaveRecord {
    pc::TextInfo info;
    uint8_t cells[4096];  // 2 bytes per cell; the whole 80 x 25 screen fits
};

// Colours.
constexpr int BLACK = 0, BLUE = 1, RED = 4, LIGHTGRAY = 7, WHITE = 15;

class Windows {
public:
    explicit Windows(gv::ModuleContext& pc) : pc_(pc) {}

    // The console library, attached to the machine on first use.
    pc::Conio& con();

    // int 16h function 1: is a key waiting? The key stays in the buffer.
    bool bios_key_waiting(uint16_t* key = nullptr);
    // int 16h function 0: takes the next key (scan code * 256 + character).
    uint16_t bios_key_take();
    // int 16h function 2: the shift flags.
    uint8_t bios_shift_flags();
    // Shared helper: while int 16h function 1 reports a key, read it with
    // function 0 and drop it.
    void kbd_flush();
    // Waits for one key and returns its character, 0 for a key without one;
    // such a key is taken whole. Ctrl-C is a key like any other here; only
    // Ctrl-Break aborts.
    int key_wait();
    // Waits for one key and returns it as int 16h gives it: scan code * 256
    // + character. Ctrl-Break aborts the wait.
    uint16_t key_wait_bios();
    // Milliseconds of pause; Ctrl-Break aborts it.
    void pause_ms(unsigned ms);

    // Ctrl-Break as the BIOS marks it (bit 7 of 0040:0071, and a 0000h key
    // in the buffer): when it was pressed, runs the program's Ctrl-Break
    // handler (int 23h), which ends the program.
    void break_check();
    // Forgets a Ctrl-Break pressed before the program started: the BIOS
    // never clears its mark.
    void break_forget();

    int video_setup(int fg, int bg);
    void colors_normal();
    void clear_normal();
    void colors_inverse();
    void full_window();
    // Rows 4 to 24, between the menu bar and the status line, become the
    // window, cleared white on black.
    void work_area_clear();
    // Row 25 becomes the window, cleared in the inverse colours, the cursor
    // at its start.
    void status_row_clear();
    void status_line(const char* text);
    void put_centered(const char* text);
    // A centred line and the line break after it.
    void centered_line(const char* text);
    // A centred heading, a line of dashes as long as it under it, and the
    // line break after it; `after` ends the dashes.
    void centered_title(const char* text, const char* after = "\r\n");
    void cursor_hide();
    void cursor_show();
    void screen_save();
    void screen_restore();
    void screen_save_to(SaveRecord& record);
    void screen_restore_from(const SaveRecord& record);
    // Style 1: double frame; any other style: double top edge, single sides
    // and bottom. save == 1: screen_save first (the window active at the
    // call, not the box's area).
    void frame_window(int left, int top, int right, int bottom, int text_fg, int text_bg,
                      int style, const char* title, int frame_fg, int frame_bg, int save);

    // The colours video_setup chose; the menu bar draws with a blue one.
    int16_t normal_fg = WHITE;
    int16_t normal_bg = BLACK;
    SaveRecord save_slot{};

private:
    gv::ModuleContext& pc_;
    pc::Conio con_;
    // The cursor shape found at the first cursor_hide.
    uint8_t cursor_start_line_ = 0;
    uint8_t cursor_end_line_ = 0;
    bool cursor_remembered_ = false;
};

}  // namespace diag
