// The remote session: the host's screen on this one, this PC's keys on the
// host, until ALT-X puts the user's own screen back.
#pragma once
#include <cstdint>

#include "common/module_context.h"
#include "common/screen.h"
#include "remote/decoder.h"
#include "remote/framing.h"
#include "remote/repair.h"

namespace gvr {

class Session {
public:
    static constexpr uint32_t POLL_WAIT_TICKS = 40;

    Session(gv::ModuleContext& pc, gv::Screen& screen, LinkReceiver& link, UpdateDecoder& decoder,
            ScreenRepair& repair)
        : pc_(pc), screen_(screen), link_(link), decoder_(decoder), repair_(repair) {}

    // Runs one session; returns after ALT-X with the user's screen and
    // cursor restored.
    void session_run(int32_t interval);
    // The bell through the BIOS teletype.
    void session_beep();

    uint16_t session_active = 0;
    uint8_t saved_screen[SCREEN_BYTES] = {};
    int16_t saved_cursor_row = 1, saved_cursor_col = 1;
    uint32_t poll_timer_start = 0;
    uint32_t elapsed = 0;
    // The shift state at the last keyboard interrupt, which the key packets
    // carry (the BIOS keeps none with a key).
    uint8_t last_shift_flags = 0;
    // When the host's hold was last seen alive (a byte received).
    uint16_t hold_watch_count = 0;
    uint16_t hold_watch_start = 0;

private:
    void session_open();
    // A key typed here; false for ALT-X.
    bool session_key(uint8_t c, uint8_t s);
    // What the framing left: a complete update, released keys, a lost update.
    void session_receive();
    void session_poll_pace(int32_t interval);
    void session_hold_watch();
    void session_screen_save();
    void session_screen_restore();
    void cursor_get(int16_t& row, int16_t& col);
    void cursor_set(int16_t row, int16_t col);
    bool key_poll(uint8_t& character, uint8_t& scan);
    void session_box();
    void session_restart();
    void session_receive_restart(bool hold_over);

    gv::ModuleContext& pc_;
    gv::Screen& screen_;
    LinkReceiver& link_;
    UpdateDecoder& decoder_;
    ScreenRepair& repair_;
};

}  // namespace gvr
