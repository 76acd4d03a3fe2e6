#include "remote/session.h"

namespace gvr {

using namespace gv;

namespace {

constexpr uint8_t KEY_CTRL_R = 0x12;
constexpr uint8_t SCAN_ALT_X = 0x2D;

// The session box, six lines of 38 cells.
void box_line(char (&out)[39], char left, char fill, char right) {
    out[0] = left;
    for (int i = 1; i < 37; ++i) out[i] = fill;
    out[37] = right;
    out[38] = 0;
}

}  // namespace

void Session::session_screen_save() {
    for (uint16_t off = 0; off < SCREEN_BYTES; off = uint16_t(off + 2)) {
        uint16_t w = pc_.peek(screen_.video_segment, off);
        saved_screen[off] = uint8_t(w);
        saved_screen[off + 1] = uint8_t(w >> 8);
    }
}

void Session::session_screen_restore() {
    for (uint16_t off = 0; off < SCREEN_BYTES; off = uint16_t(off + 2))
        pc_.poke(screen_.video_segment, off, uint16_t(saved_screen[off] | (saved_screen[off + 1] << 8)));
}

void Session::cursor_get(int16_t& row, int16_t& col) {
    pc::Regs r;
    r.ah = 0x03;
    r.bh = 0;
    pc_.int86(0x10, r);
    row = int16_t(r.dh + 1);
    col = int16_t(r.dl + 1);
}

void Session::cursor_set(int16_t row, int16_t col) {
    pc::Regs r;
    r.ah = 0x02;
    r.bh = 0;
    r.dh = uint8_t(row - 1);
    r.dl = uint8_t(col - 1);
    pc_.int86(0x10, r);
}

bool Session::key_poll(uint8_t& character, uint8_t& scan) {
    pc::Regs r;
    r.ah = 0x01;
    pc_.int86(0x16, r);
    if (r.zf()) return false;
    r = pc::Regs{};
    r.ah = 0x00;
    pc_.int86(0x16, r);
    // The BIOS keeps each key's scan code with its character, so a key
    // taken from a buffer of several still carries its own.
    character = r.al;
    scan = r.ah;
    return true;
}

void Session::session_beep() {
    // The bell through the BIOS teletype: safe inside a pop-up, where DOS
    // output is not.
    pc::Regs r;
    r.ah = 0x0E;
    r.al = 7;
    r.bh = 0;
    pc_.int86(0x10, r);
}

void Session::session_box() {
    char line[39];
    box_line(line, char(0xC9), char(0xCD), char(0xBB));
    screen_.screen_put_text(9, 21, line, 0x70);
    screen_.screen_put_text(10, 21, "\xBA GALVORIN - REMOTE ACCESS MODULE    \xBA", 0x70);
    box_line(line, char(0xC7), char(0xC4), char(0xB6));
    screen_.screen_put_text(11, 21, line, 0x70);
    screen_.screen_put_text(12, 21, "\xBA Requesting session update...       \xBA", 0x70);
    screen_.screen_put_text(13, 21, "\xBA ALT-X will cancel the request.     \xBA", 0x70);
    box_line(line, char(0xC8), char(0xCD), char(0xBC));
    screen_.screen_put_text(14, 21, line, 0x70);
}

// Starts the reception over: whatever the host was in the middle of sending
// is forgotten, and the session may poll again. `hold_over`: the host's hold
// is taken as ended too, the session having given up on its release.
void Session::session_receive_restart(bool hold_over) {
    link_.link_ready = 1;
    link_.poll_outstanding = 0;
    poll_timer_start = ticks_now(pc_);
    elapsed = 0;
    pc_.disable();
    if (hold_over) link_.host_hold = 0;
    link_.rx_state = RX_IDLE;
    link_.receive_ring_reset();
    link_.rx_update_lost = 0;
    pc_.enable();
    hold_watch_count = link_.rx_byte_count;
    hold_watch_start = ticks_now(pc_);
}

// Ctrl-R: the reception and the picture over, from a cleared screen, and
// the keys still queued dropped.
void Session::session_restart() {
    pc_.disable();
    link_.key_queue_count = 0;
    pc_.enable();
    session_receive_restart(true);
    repair_.repair_user_request();
}

// A hold still running from the last session is kept: the session must not
// poll or send a key into it.
void Session::session_open() {
    pc_.disable();
    link_.rx_state = RX_IDLE;
    // Keys the last session queued may still go out with a release, but
    // their effect belongs to that session.
    link_.keys_flushed = 0;
    pc_.enable();
    session_active = 1;
    session_screen_save();
    cursor_get(saved_cursor_row, saved_cursor_col);
    session_box();
    session_receive_restart(false);
    repair_.repair_session_opened();
}

bool Session::session_key(uint8_t c, uint8_t s) {
    if (c == 0 && s == SCAN_ALT_X) return false;
    if (c == 0 && s == 0) {
        // The BIOS's Ctrl-Break mark, no key. Put into the host's buffer,
        // its 00h would be read there as the prefix of an extended key and
        // take the next key typed with it.
    } else if (c == KEY_CTRL_R) {
        session_restart();
    } else {
        uint8_t f = last_shift_flags;
        // Keys still queued go first: a key typed now waits its turn.
        if (link_.host_hold == 0 && link_.link_ready == 1 && link_.key_queue_count == 0) {
            link_.key_packet_send(c, s, f);
            poll_timer_start = 0;
        } else if (!link_.key_queue_add(c, s, f)) {
            session_beep();
        }
    }
    return true;
}

void Session::session_receive() {
    if (link_.rx_state == RX_COMPLETE) {
        poll_timer_start = ticks_now(pc_);
        if (link_.rx_checksum_received == link_.rx_checksum) {
            decoder_.update_decode();
            cursor_set(decoder_.srow, decoder_.scol);
            repair_.repair_update_painted();
        } else {
            repair_.repair_spoilt_update();
        }
        link_.rx_state = RX_IDLE;
    }
    if (link_.keys_flushed) {
        // The released keys' effect comes back with a poll at once, unless
        // the loop polled already after the release: the timer then counts
        // towards that poll's wait limit, and set to 0 it would make the
        // session ready again at once and poll into the answer's hold.
        link_.keys_flushed = 0;
        if (link_.link_ready == 1) poll_timer_start = 0;
    }
    if (link_.rx_update_lost) {
        // A hold and a release with no update between them.
        link_.rx_update_lost = 0;
        repair_.repair_update_lost();
    }
}

void Session::session_poll_pace(int32_t interval) {
    elapsed = uint32_t(ticks_now(pc_)) - poll_timer_start;
    if (link_.link_ready == 1) {
        if (elapsed >= uint32_t(interval)) {
            if (link_.host_hold == 0) link_.poll_send();
            poll_timer_start = ticks_now(pc_);
            elapsed = 0;
        }
    } else if (elapsed >= POLL_WAIT_TICKS) {
        repair_.repair_poll_timed_out();
        link_.link_ready = 1;
        link_.poll_outstanding = 0;
        poll_timer_start = ticks_now(pc_);
        elapsed = 0;
    }
}

// A hold whose release (or whose update's end) was lost would stop the
// session for good; once the host has been silent that long, start the
// reception over, keeping the queued keys for the next release byte. What
// that update carried is lost.
void Session::session_hold_watch() {
    if (link_.host_hold == 0 || link_.rx_byte_count != hold_watch_count) {
        hold_watch_count = link_.rx_byte_count;
        hold_watch_start = ticks_now(pc_);
    } else if (uint16_t(ticks_now(pc_) - hold_watch_start) >= POLL_WAIT_TICKS) {
        session_receive_restart(true);
        repair_.repair_hold_abandoned();
    }
}

void Session::session_run(int32_t interval) {
    session_open();
    for (;;) {
        uint8_t c = 0, s = 0;
        if (key_poll(c, s) && !session_key(c, s)) break;
        session_receive();
        repair_.repair_poll();
        session_poll_pace(interval);
        session_hold_watch();
    }
    link_.rx_state = RX_IDLE;
    session_active = 0;
    session_screen_restore();
    cursor_set(saved_cursor_row, saved_cursor_col);
}

}  // namespace gvr
