// On a noisy line that whole picture is the update most likely to be spoilt
// again, so the paced repair never clears what is shown: good updates keep
// being painted over it, and the reset request goes out at most once per
// gap, the gap doubling while the pictures it brings keep failing.
//
// A spoilt update whose every header and run still adds up exactly, and
// which ends where it should, was hit in a character or attribute value: it
// is painted all the same (a cell or a run wrong instead of the whole
// stretch stale) and the repair follows. One that does not add up could
// paint anywhere and is dropped.
#include "remote/repair.h"

#include "common/link_protocol.h"
#include "remote/settings.h"

namespace gvr {

using namespace gv;

void ScreenRepair::repair_fault() {
    if (auto_repair_ == REPAIR_CLEAR) {
        decoder_.clear_before_next_update = 1;
        serial_.serial_send(LINK_RESET);
    } else if (auto_repair_ == REPAIR_PACED) {
        due_ = 1;
    }
}

void ScreenRepair::request_now() {
    due_ = 0;
    open_ = 1;
    unmet_ = 0;
    sent_at_ = ticks_now(pc_);
    serial_.serial_send(LINK_RESET);
}

// A new session owes nothing to the last one's failed repairs.
void ScreenRepair::repair_session_opened() {
    gap_ = REPAIR_GAP_FIRST;
    repair_user_request();
}

void ScreenRepair::repair_user_request() {
    decoder_.clear_before_next_update = 1;
    request_now();
}

void ScreenRepair::repair_spoilt_update() {
    if (auto_repair_ == REPAIR_PACED) {
        // Nothing but the cursor is lost with an empty update.
        if (link_.rx_message_length == EMPTY_UPDATE_BYTES && link_.receive_ring[3] == LINK_HEADERS_END) return;
        if (repair_update_consistent()) {
            // Painted, but never traced: the capture file holds only
            // updates that passed their checksum.
            decoder_.update_decode(false);
        }
    }
    // The host counts the cells of a spoilt update as sent, so only a whole
    // new picture puts them right.
    repair_fault();
}

void ScreenRepair::repair_update_lost() {
    // Its start byte was lost, and its cells with it. No more bytes than an
    // empty update, its checksum and the release: it carried no cell, and
    // nothing needs repairing.
    if (link_.rx_lost_span > EMPTY_UPDATE_BYTES + 2 || auto_repair_ == REPAIR_CLEAR) repair_fault();
}

// The poll, or the whole answer with what it carried, may be lost on the
// line. Only the paced repair asks over what is shown; the others would
// clear the screen for what may have been a lost poll.
void ScreenRepair::repair_poll_timed_out() {
    if (link_.poll_unanswered() && auto_repair_ == REPAIR_PACED) due_ = 1;
}

void ScreenRepair::repair_hold_abandoned() { repair_fault(); }

void ScreenRepair::repair_poll() {
    if (unmet_ == 1) due_ = 1;
    if (due_ == 0) return;
    if (open_ == 1) {
        // The last request's picture has not come through whole yet.
        if (uint16_t(ticks_now(pc_) - sent_at_) < gap_) return;
        gap_ = uint16_t(gap_ >= REPAIR_GAP_LONGEST / 2 ? REPAIR_GAP_LONGEST : gap_ * 2);
    } else if (uint16_t(ticks_now(pc_) - sent_at_) < REPAIR_GAP_FIRST) {
        return;
    }
    request_now();
}

namespace {

// A two-byte number as the host writes one: a high digit of any size, a low
// digit below the radix.
bool pair_bytes(uint8_t high, uint8_t low) { return high >= PAIR_BASE && low >= PAIR_BASE && low < PAIR_BASE + PAIR_RADIX; }

}  // namespace

bool ScreenRepair::repair_update_consistent() const {
    const uint16_t n = link_.rx_message_length;
    const uint8_t* u = link_.receive_ring;
    // The cursor (bytes 1 and 2) is not painted from a spoilt update.
    if (n < EMPTY_UPDATE_BYTES || n > RECEIVE_RING_SIZE || u[0] != LINK_START || u[n - 1] != LINK_END) return false;

    // Headers: inside the screen, characters before attributes, each
    // stretch after the one before it.
    uint16_t p = 3;
    uint16_t headers = 0;
    int32_t next_free[2] = {0, 1};
    bool attributes_begun = false;
    while (p < n && u[p] != LINK_HEADERS_END) {
        if (p + UPDATE_HEADER_BYTES >= n || headers >= MAX_MESSAGES) return false;
        if (!pair_bytes(u[p], u[p + 1]) || !pair_bytes(u[p + 2], u[p + 3])) return false;
        int32_t start = decode_pair(u[p], u[p + 1]);
        int32_t length = decode_pair(u[p + 2], u[p + 3]);
        int parity = start & 1;
        if (u[p + 4] != (parity ? MSG_TYPE_ATTRS : MSG_TYPE_CHARS)) return false;
        if (parity == 0 && attributes_begun) return false;
        attributes_begun = parity == 1;
        if (length < 1 || start < next_free[parity] || start + 2 * (length - 1) >= SCREEN_BYTES) return false;
        next_free[parity] = start + 2 * length;
        p = uint16_t(p + UPDATE_HEADER_BYTES);
        ++headers;
    }
    if (p >= n) return false;
    ++p;  // the end of the headers

    // Data: literals and runs filling each header exactly, then the end byte.
    for (uint16_t h = 0, q = 3; h < headers; ++h, q = uint16_t(q + UPDATE_HEADER_BYTES)) {
        int32_t left = decode_pair(u[q + 2], u[q + 3]);
        while (left > 0) {
            if (p >= n - 1) return false;
            if (u[p] == LINK_RUN) {
                if (p + 4 >= n || !pair_bytes(u[p + 1], u[p + 2])) return false;
                int32_t count = decode_pair(u[p + 1], u[p + 2]);
                if (count < LINK_RUN_MIN || count > left || u[p + 3] == LINK_END || u[p + 3] == LINK_RUN) return false;
                left -= count;
                p = uint16_t(p + 4);
            } else {
                if (u[p] == LINK_END) return false;
                --left;
                ++p;
            }
        }
    }
    return p == n - 1;
}

uint16_t ScreenRepair::repair_cells_covered() const {
    // The host's stretches never overlap, and a good update fills each.
    int32_t cells = 0;
    for (uint16_t i = 0; i < decoder_.micnt; ++i) {
        int32_t start = decoder_.msg_oset[i], length = decoder_.msg_len[i];
        if ((start & 1) || start < 0 || start >= SCREEN_BYTES || length <= 0) continue;
        int32_t room = (SCREEN_BYTES - start) / 2;
        cells += length < room ? length : room;
    }
    return uint16_t(cells < 0xFFFF ? cells : 0xFFFF);
}

void ScreenRepair::repair_update_painted() {
    // After a reset the host sends every cell but those holding 0; a picture
    // covering the whole screen is that one (or as good as it).
    if (repair_cells_covered() >= SCREEN_COLS * SCREEN_ROWS) {
        open_ = 0;
        unmet_ = 0;
        due_ = 0;
        gap_ = REPAIR_GAP_FIRST;
    } else if (open_ == 1 && auto_repair_ == REPAIR_PACED) {
        unmet_ = 1;
    }
}

}  // namespace gvr
