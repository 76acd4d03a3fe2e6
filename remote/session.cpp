// The remote session: the host's screen on this one, this PC's keys on the
// host, until ALT-X puts the user's own screen back.
#include "common/link_protocol.h"
#include "remote/gvr.h"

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

void Gvr::session_screen_save() {
    for (uint16_t off = 0; off < SCREEN_BYTES; off = uint16_t(off + 2)) {
        uint16_t w = peek(screen.video_segment, off);
        saved_screen[off] = uint8_t(w);
        saved_screen[off + 1] = uint8_t(w >> 8);
    }
}

void Gvr::session_screen_restore() {
    for (uint16_t off = 0; off < SCREEN_BYTES; off = uint16_t(off + 2))
        poke(screen.video_segment, off, uint16_t(saved_screen[off] | (saved_screen[off + 1] << 8)));
}

void Gvr::cursor_get(int16_t& row, int16_t& col) {
    pc::Regs r;
    r.ah = 0x03;
    r.bh = 0;
    int86(0x10, r);
    row = int16_t(r.dh + 1);
    col = int16_t(r.dl + 1);
}

void Gvr::cursor_set(int16_t row, int16_t col) {
    pc::Regs r;
    r.ah = 0x02;
    r.bh = 0;
    r.dh = uint8_t(row - 1);
    r.dl = uint8_t(col - 1);
    int86(0x10, r);
}

bool Gvr::key_poll(uint8_t& character, uint8_t& scan) {
    pc::Regs r;
    r.ah = 0x01;
    int86(0x16, r);
    if (r.zf()) return false;
    r = pc::Regs{};
    r.ah = 0x00;
    int86(0x16, r);
    character = r.al;
    scan = r.al == 0 ? r.ah : 0;
    return true;
}

uint16_t Gvr::ticks_now() { return peek(0x40, 0x6C); }

void Gvr::session_beep() {
    // The bell through the BIOS teletype: safe inside a pop-up, where DOS
    // output is not.
    pc::Regs r;
    r.ah = 0x0E;
    r.al = 7;
    r.bh = 0;
    int86(0x10, r);
}

void Gvr::session_box() {
    char line[39];
    box_line(line, char(0xC9), char(0xCD), char(0xBB));
    screen_put_text(9, 21, line, 0x70);
    screen_put_text(10, 21, "\xBA GALVORIN - REMOTE ACCESS MODULE    \xBA", 0x70);
    box_line(line, char(0xC7), char(0xC4), char(0xB6));
    screen_put_text(11, 21, line, 0x70);
    screen_put_text(12, 21, "\xBA Requesting session update...       \xBA", 0x70);
    screen_put_text(13, 21, "\xBA ALT-X will cancel the request.     \xBA", 0x70);
    box_line(line, char(0xC8), char(0xCD), char(0xBC));
    screen_put_text(14, 21, line, 0x70);
}

// Starts the reception over: whatever the host was in the middle of sending
// is forgotten, and the session may poll again.
void Gvr::session_receive_restart() {
    link_ready = 1;
    poll_outstanding = 0;
    poll_timer_start = ticks_now();
    elapsed = 0;
    disable();
    host_hold = 0;
    rx_state = RX_IDLE;
    receive_ring_reset();
    rx_update_lost = 0;
    enable();
    hold_watch_count = rx_byte_count;
    hold_watch_start = ticks_now();
}

// Ctrl-R: the reception and the picture over, from a cleared screen, and
// the keys still queued dropped.
void Gvr::session_restart() {
    disable();
    key_queue_count = 0;
    enable();
    session_receive_restart();
    clear_before_next_update = 1;
    repair_due = 0;
    repair_started();
    serial_send(LINK_RESET);
}

void Gvr::session_run(int32_t interval) {
    disable();
    rx_state = RX_IDLE;
    enable();
    session_active = 1;
    session_screen_save();
    cursor_get(saved_cursor_row, saved_cursor_col);
    link_ready = 1;
    poll_outstanding = 0;
    disable();
    rx_state = RX_IDLE;
    receive_ring_reset();
    rx_update_lost = 0;
    keys_flushed = 0;
    enable();
    session_box();
    clear_before_next_update = 1;
    poll_timer_start = ticks_now();
    elapsed = 0;
    hold_watch_count = rx_byte_count;
    hold_watch_start = ticks_now();
    repair_due = 0;
    repair_gap = REPAIR_GAP_FIRST;
    repair_started();
    serial_send(LINK_RESET);

    for (;;) {
        uint8_t c = 0, s = 0;
        if (key_poll(c, s)) {
            if (c == 0 && s == SCAN_ALT_X) break;
            if (c == 0 && s == 0) {
                // The BIOS's Ctrl-Break mark, no key. Put into the host's
                // buffer, its 00h would be read there as the prefix of an
                // extended key and take the next key typed with it.
            } else if (c == KEY_CTRL_R) {
                session_restart();
            } else {
                if (c != 0) s = last_make_code;
                uint8_t f = last_shift_flags;
                // Keys still queued go first: a key typed now waits its turn.
                if (host_hold == 0 && link_ready == 1 && key_queue_count == 0) {
                    key_packet_send(c, s, f);
                    poll_timer_start = 0;
                } else if (!key_queue_add(c, s, f)) {
                    session_beep();
                }
            }
        }

        if (rx_state == RX_COMPLETE) {
            poll_timer_start = ticks_now();
            if (rx_checksum_received == rx_checksum) {
                update_decode();
                cursor_set(srow, scol);
                repair_update_painted();
            } else {
                repair_spoilt_update();
            }
            rx_state = RX_IDLE;
        }
        if (keys_flushed) {
            // The released keys' effect comes back with a poll at once, unless
            // the loop polled already after the release: the timer then counts
            // towards that poll's wait limit, and set to 0 it would make the
            // session ready again at once and poll into the answer's hold.
            keys_flushed = 0;
            if (link_ready == 1) poll_timer_start = 0;
        }
        if (rx_update_lost) {
            // A hold and a release with no update between them: its start
            // byte was lost, and its cells with it.
            rx_update_lost = 0;
            // No more bytes than an empty update, its checksum and the
            // release: it carried no cell, and nothing needs repairing.
            if (rx_lost_span > EMPTY_UPDATE_BYTES + 2 || auto_repair == REPAIR_CLEAR) repair_fault();
        }
        repair_poll();

        elapsed = uint32_t(ticks_now()) - poll_timer_start;
        if (link_ready == 1) {
            if (elapsed >= uint32_t(interval)) {
                if (host_hold == 0) {
                    link_ready = 0;
                    poll_outstanding = 1;
                    serial_send(LINK_POLL);
                }
                poll_timer_start = ticks_now();
                elapsed = 0;
            }
        } else if (elapsed >= POLL_WAIT_TICKS) {
            link_ready = 1;
            poll_outstanding = 0;
            poll_timer_start = ticks_now();
            elapsed = 0;
        }

        // A hold whose release (or whose update's end) was lost would stop
        // the session for good; once the host has been silent that long,
        // start the reception over, keeping the queued keys for the next
        // release byte. What that update carried is lost.
        if (host_hold == 0 || rx_byte_count != hold_watch_count) {
            hold_watch_count = rx_byte_count;
            hold_watch_start = ticks_now();
        } else if (uint16_t(ticks_now() - hold_watch_start) >= POLL_WAIT_TICKS) {
            session_receive_restart();
            repair_fault();
        }
    }

    rx_state = RX_IDLE;
    session_active = 0;
    session_screen_restore();
    cursor_set(saved_cursor_row, saved_cursor_col);
}

}  // namespace gvr
