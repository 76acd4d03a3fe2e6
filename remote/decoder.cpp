// Paints a complete, checked update from the receive ring onto the screen.
// The decoder trusts the update: it never waits for bytes (an empty ring
// repeats the last byte taken) and never writes outside the 4000 screen bytes.
#include <cstdio>

#include "common/link_protocol.h"
#include "remote/gvr.h"

namespace gvr {

using namespace gv;

namespace {

bool mono_passes(uint8_t v) { return v == 0x00 || v == 0x07 || v == 0x0F || v == 0x70; }

}  // namespace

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
    while (micnt < MAX_MESSAGES) {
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
        if (tracing)
            trace_line(std::snprintf(line, sizeof line,
                                     "MSG>%4.4d msg_oset=%6d msg_len=%6d msg_type=%c DATA>", i + 1,
                                     msg_oset[i], msg_len[i], msg_type[i] & 0xFF));
        uint16_t position = uint16_t(msg_oset[i]);
        int32_t written = 0;
        const bool mono_map = msg_type[i] == 'B' && screen.colour_display == 0;
        while (written < msg_len[i]) {
            uint8_t v = take();
            int16_t count = 1;
            if (v == LINK_RUN) {
                if (tracing) {
                    trace_text("\r\n                                         Repeat message>");
                    trace_bytes(&v, 1);
                }
                uint8_t c1 = take();
                count = int16_t(decode_pair(c1, take()));
                v = take();
                if (tracing) {
                    trace_line(std::snprintf(line, sizeof line, " Count:%5d  char: %c\r\n", count, v));
                    trace_text("                                                       >");
                }
            } else if (tracing) {
                trace_bytes(&v, 1);
            }
            // A run that writes nothing, taken from an exhausted ring, would
            // repeat for ever; the update has nothing more to give anyway.
            if (count <= 0 && ring_count == 0) break;
            v = link_unescape(v);
            if (mono_map && !mono_passes(v)) v = 0x07;
            // A run of 0 (or a negative count) writes nothing; a run may
            // carry past the header's length, which then ends the header.
            for (int16_t k = 0; k < count; ++k) {
                if (position < SCREEN_BYTES) pokeb(screen.video_segment, position, v);
                position = uint16_t(position + 2);
                ++written;
            }
        }
        if (tracing) trace_bytes(CRLF, 2);
    }
    if (tracing) trace_flush();

    link_ready = 1;
}

}  // namespace gvr
