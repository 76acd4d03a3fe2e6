// Paints a complete, checked update from the receive ring onto the screen.
// The decoder trusts the update: it never waits for bytes (an empty ring
// repeats the last byte taken) and never writes outside the 4000 screen bytes.
#include <cstdio>
#include <cstring>

#include "common/link_protocol.h"
#include "remote/gvr.h"

namespace gvr {

using namespace gv;

namespace {

bool mono_passes(uint8_t v) { return v == 0x00 || v == 0x07 || v == 0x0F || v == 0x70; }

}  // namespace

// A run moves the 16-bit position by 2 for every cell, wrapping past FFFFh,
// and writes only where the position lies on the screen. So it is painted a
// stretch of screen at a time, and the positions off the screen are stepped
// over in one go: a run of any length costs at most one write per screen
// byte it reaches, in the order the cell-by-cell loop writes them.
uint16_t Gvr::update_paint_run(uint16_t position, int32_t count, uint8_t v) {
    while (count > 0) {
        int32_t cells;
        if (position < SCREEN_BYTES) {
            cells = (SCREEN_BYTES - position + 1) / 2;
            if (cells > count) cells = count;
            update_paint_cells(position, cells, v);
        } else {
            cells = (0x10000 - int32_t(position) + 1) / 2;  // until the position wraps
            if (cells > count) cells = count;
        }
        position = uint16_t(position + 2 * cells);
        count -= cells;
    }
    return position;
}

// The host paints every screen byte at most once in an update. An update
// that writes more is broken or hostile: from then on its writes land in a
// copy kept here (one plane for the characters, one for the attributes, so
// that a stretch is one fill), and each byte reaches the screen once, with
// the value written last, when the update ends. The screen ends up exactly as
// the writes one by one would leave it, without the machine freezing for
// millions of writes.
void Gvr::update_paint_cells(uint16_t position, int32_t cells, uint8_t v) {
    if (!paint_deferred && cells <= paint_direct_left) {
        paint_direct_left = int16_t(paint_direct_left - cells);
        pokeb_cells(screen.video_segment, position, &v, 0, uint16_t(cells));
        return;
    }
    if (!paint_deferred) {
        // Writes made from here on must not be overtaken by earlier ones
        // still held back, so every later write is held back too.
        paint_deferred = 1;
        std::memset(paint_touched, 0, sizeof paint_touched);
    }
    const uint16_t at = uint16_t((position & 1) * (SCREEN_BYTES / 2) + position / 2);
    std::memset(paint_plane + at, v, size_t(cells));
    // Which bytes of the planes were written, a bit each: whole bytes of the
    // map at once, single bits at the ends of the stretch.
    uint16_t bit = at;
    const uint16_t end = uint16_t(at + cells);
    for (; bit < end && (bit & 7); ++bit) paint_touched[bit >> 3] = uint8_t(paint_touched[bit >> 3] | (1u << (bit & 7)));
    if (end - bit >= 8) {
        std::memset(paint_touched + (bit >> 3), 0xFF, size_t((end - bit) >> 3));
        bit = uint16_t(bit + ((end - bit) & ~7));
    }
    for (; bit < end; ++bit) paint_touched[bit >> 3] = uint8_t(paint_touched[bit >> 3] | (1u << (bit & 7)));
}

// The bytes written go out in plane order, characters first, a stretch of
// consecutive written bytes of a plane at a time.
void Gvr::update_paint_flush() {
    const uint16_t half = SCREEN_BYTES / 2;
    uint16_t at = 0;
    while (at < SCREEN_BYTES) {
        const uint16_t plane_end = at < half ? half : SCREEN_BYTES;
        uint16_t end = at;
        for (;;) {  // a whole byte of the map at a time where it can
            if (!(end & 7) && end + 8 <= plane_end && paint_touched[end >> 3] == 0xFF) end = uint16_t(end + 8);
            else if (end < plane_end && (paint_touched[end >> 3] >> (end & 7) & 1)) ++end;
            else break;
        }
        if (end == at) {
            at = uint16_t(paint_touched[at >> 3] ? at + 1 : (at | 7) + 1);
            continue;
        }
        pokeb_cells(screen.video_segment, uint16_t(at < half ? 2 * at : 2 * at - (SCREEN_BYTES - 1)), paint_plane + at, 1,
                    uint16_t(end - at));
        at = end;
    }
    paint_deferred = 0;
}

void Gvr::update_decode() {
    static const uint8_t CRLF2[] = {'\r', '\n', '\r', '\n'};
    static const uint8_t CRLF[] = {'\r', '\n'};
    const bool tracing = capture_enabled == 1 && capture_is_open && decode_untraced == 0;
    char line[96];

    if (clear_before_next_update) {
        screen.screen_clear(0x07);
        screen.screen_cursor(0, 0);
        clear_before_next_update = 0;
    }

    if (tracing) {
        trace_bytes(CRLF2, 4);
        trace_bytes(receive_ring, rx_message_length);
        trace_bytes(CRLF2, 4);
    }

    link_ready = 0;
    paint_direct_left = SCREEN_BYTES;
    paint_deferred = 0;

    // Every take reads into the same place, so an empty ring repeats the
    // byte taken last (the end byte, once the update is used up).
    uint8_t last = 0;
    auto take = [&]() -> uint8_t {
        receive_ring_get(last);
        return last;
    };
    auto trace_line = [&](int n) {
        if (n > 0) trace_bytes(reinterpret_cast<const uint8_t*>(line), uint16_t(n < int(sizeof line) ? n : int(sizeof line) - 1));
    };

    take();  // the start byte
    srow = int16_t(take() - 32);
    scol = int16_t(take() - 32);
    if (tracing) trace_line(std::snprintf(line, sizeof line, "srow=%d  scol=%d\r\n", srow, scol));

    micnt = 0;
    uint16_t repeats_from = MAX_MESSAGES;  // where the headers made of the last byte start
    while (micnt < MAX_MESSAGES) {
        if (ring_count == 0) {
            // The ring is used up: every take repeats the last byte, so
            // either it ends the headers or every header left is made of it.
            if (last == LINK_HEADERS_END) break;
            repeats_from = micnt;
            const int16_t value = int16_t(decode_pair(last, last));
            for (uint16_t k = micnt; k < MAX_MESSAGES; ++k) {
                msg_oset[k] = value;
                msg_len[k] = value;
                msg_type[k] = last;
            }
            micnt = MAX_MESSAGES;
            break;
        }
        uint8_t first = take();
        if (first == LINK_HEADERS_END) break;
        msg_oset[micnt] = int16_t(decode_pair(first, take()));
        uint8_t l1 = take();
        msg_len[micnt] = int16_t(decode_pair(l1, take()));
        msg_type[micnt] = take();
        ++micnt;
    }
    if (tracing)
        trace_line(std::snprintf(line, sizeof line, "GS SEEN - message count (micnt) = %d\r\n", micnt));

    for (uint16_t i = 0; i < micnt; ++i) {
        // The headers made of the last byte are all alike: once one of them
        // paints nothing (as those made of the end byte do), so does the rest.
        if (i >= repeats_from && msg_len[i] <= 0 && !tracing) break;
        if (tracing)
            trace_line(std::snprintf(line, sizeof line,
                                     "MSG>%4.4d msg_oset=%6d msg_len=%6d msg_type=%c DATA>", i + 1,
                                     msg_oset[i], msg_len[i], msg_type[i] & 0xFF));
        uint16_t position = uint16_t(msg_oset[i]);
        const int16_t length = msg_len[i];
        int32_t written = 0;
        const bool mono_map = msg_type[i] == 'B' && screen.colour_display == 0;
        while (written < length) {
            uint8_t v = take();
            int32_t count = 1;
            if (v == LINK_RUN) {
                if (tracing) {
                    trace_text("\r\n                                         Repeat message>");
                    trace_bytes(&v, 1);
                }
                uint8_t c1 = take();
                count = int16_t(decode_pair(c1, take()));
                v = take();
                if (tracing) {
                    trace_line(std::snprintf(line, sizeof line, " Count:%5d  char: %c\r\n", int(count), v));
                    trace_text("                                                       >");
                }
            } else {
                if (tracing) trace_bytes(&v, 1);
                // The ring is used up: every take from here on repeats this
                // byte, so the rest of the header is one run of it.
                if (ring_count == 0) {
                    count = length - written;
                    if (tracing)
                        for (int32_t k = 1; k < count; ++k) trace_bytes(&v, 1);
                }
            }
            // A run that writes nothing, taken from an exhausted ring, would
            // repeat for ever; the update has nothing more to give anyway.
            if (count <= 0 && ring_count == 0) break;
            v = link_unescape(v);
            if (mono_map && !mono_passes(v)) v = 0x07;
            // A run of 0 (or a negative count) writes nothing; a run may
            // carry past the header's length, which then ends the header.
            if (count > 0) {
                position = update_paint_run(position, count, v);
                written += count;
            }
        }
        if (tracing) trace_bytes(CRLF, 2);
    }
    if (paint_deferred) update_paint_flush();
    if (tracing) trace_flush();

    // A poll already out whose hold byte has not come yet keeps the session
    // waiting: ready now, it would send into the hold that answers it.
    if (poll_outstanding == 0 || host_hold == 1) link_ready = 1;
}

}  // namespace gvr
