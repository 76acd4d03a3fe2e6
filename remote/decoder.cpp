#include "remote/decoder.h"

#include <cstring>

#include "common/link_protocol.h"

namespace gvr {

using namespace gv;

namespace {

bool mono_passes(uint8_t v) { return v == 0x00 || v == 0x07 || v == 0x0F || v == 0x70; }

}  // namespace

void CellPainter::paint_begin() {
    direct_left_ = SCREEN_BYTES;
    deferred_ = 0;
}

void CellPainter::paint_end() {
    if (deferred_) paint_flush();
}

// A run moves the 16-bit position by 2 for every cell, wrapping past FFFFh,
// and writes only where the position lies on the screen. So it is painted a
// stretch of screen at a time, and the positions off the screen are stepped
// over in one go: a run of any length costs at most one write per screen
// byte it reaches, in the order the cell-by-cell loop writes them.
uint16_t CellPainter::paint_run(uint16_t position, int32_t count, uint8_t v) {
    return paint_stretch(position, &v, 0, count);
}

uint16_t CellPainter::paint_literals(uint16_t position, const uint8_t* src, int32_t count) {
    return paint_stretch(position, src, 1, count);
}

uint16_t CellPainter::paint_stretch(uint16_t position, const uint8_t* src, uint16_t step, int32_t count) {
    while (count > 0) {
        int32_t cells;
        if (position < SCREEN_BYTES) {
            cells = (SCREEN_BYTES - position + 1) / 2;
            if (cells > count) cells = count;
            paint_cells(position, cells, src, step);
        } else {
            cells = (0x10000 - int32_t(position) + 1) / 2;  // until the position wraps
            if (cells > count) cells = count;
        }
        position = uint16_t(position + 2 * cells);
        src += step * cells;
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
void CellPainter::paint_cells(uint16_t position, int32_t cells, const uint8_t* src, uint16_t step) {
    if (!deferred_ && cells <= direct_left_) {
        direct_left_ = int16_t(direct_left_ - cells);
        pc_.pokeb_cells(screen_.video_segment, position, src, step, uint16_t(cells));
        return;
    }
    if (!deferred_ && step && direct_left_ > 0) {
        // Literals are single writes: as many as the screen still takes go
        // straight to it, as they would one by one.
        const int32_t direct = direct_left_;
        direct_left_ = 0;
        pc_.pokeb_cells(screen_.video_segment, position, src, step, uint16_t(direct));
        position = uint16_t(position + 2 * direct);
        src += direct;
        cells -= direct;
    }
    if (!deferred_) {
        // Writes made from here on must not be overtaken by earlier ones
        // still held back, so every later write is held back too.
        deferred_ = 1;
        std::memset(touched_, 0, sizeof touched_);
    }
    const uint16_t at = uint16_t((position & 1) * (SCREEN_BYTES / 2) + position / 2);
    if (step)
        std::memcpy(plane_ + at, src, size_t(cells));
    else
        std::memset(plane_ + at, *src, size_t(cells));
    // Which bytes of the planes were written, a bit each: whole bytes of the
    // map at once, single bits at the ends of the stretch.
    uint16_t bit = at;
    const uint16_t end = uint16_t(at + cells);
    for (; bit < end && (bit & 7); ++bit) touched_[bit >> 3] = uint8_t(touched_[bit >> 3] | (1u << (bit & 7)));
    if (end - bit >= 8) {
        std::memset(touched_ + (bit >> 3), 0xFF, size_t((end - bit) >> 3));
        bit = uint16_t(bit + ((end - bit) & ~7));
    }
    for (; bit < end; ++bit) touched_[bit >> 3] = uint8_t(touched_[bit >> 3] | (1u << (bit & 7)));
}

// The bytes written go out in plane order, characters first, a stretch of
// consecutive written bytes of a plane at a time.
void CellPainter::paint_flush() {
    const uint16_t half = SCREEN_BYTES / 2;
    uint16_t at = 0;
    while (at < SCREEN_BYTES) {
        const uint16_t plane_end = at < half ? half : SCREEN_BYTES;
        uint16_t end = at;
        for (;;) {  // a whole byte of the map at a time where it can
            if (!(end & 7) && end + 8 <= plane_end && touched_[end >> 3] == 0xFF) end = uint16_t(end + 8);
            else if (end < plane_end && (touched_[end >> 3] >> (end & 7) & 1)) ++end;
            else break;
        }
        if (end == at) {
            at = uint16_t(touched_[at >> 3] ? at + 1 : (at | 7) + 1);
            continue;
        }
        pc_.pokeb_cells(screen_.video_segment, uint16_t(at < half ? 2 * at : 2 * at - (SCREEN_BYTES - 1)), plane_ + at,
                        1, uint16_t(end - at));
        at = end;
    }
    deferred_ = 0;
}

// Every take reads into the same place, so an empty ring repeats the byte
// taken last (the end byte, once the update is used up).
uint8_t UpdateDecoder::take() {
    link_.receive_ring_get(last_);
    return last_;
}

uint16_t UpdateDecoder::literals_take(uint16_t most, bool mono_map) {
    // Straight from the ring, a piece of it at a time; the last byte in the
    // ring is left for take(), whose repeats it stands for.
    uint16_t n = 0;
    while (n < most) {
        uint16_t span;
        const uint8_t* from = link_.receive_ring_stretch(uint16_t(most - n), 1, span);
        if (span == 0) break;
        uint16_t k = 0;
        for (; k < span; ++k) {
            uint8_t b = from[k];
            if (b == LINK_RUN) break;
            if (b >= 244 && b <= 248) b = link_unescape(b);
            if (mono_map && !mono_passes(b)) b = 0x07;
            literals_[n + k] = b;
        }
        if (k) last_ = from[k - 1];
        n = uint16_t(n + k);
        link_.receive_ring_skip(k);
        if (k < span) break;  // a run comes next
    }
    return n;
}

void UpdateDecoder::update_decode(bool traced) {
    const bool tracing = traced && capture_.tracing();

    if (clear_before_next_update) {
        screen_.screen_clear(0x07);
        screen_.screen_cursor(0, 0);
        clear_before_next_update = 0;
    }
    if (tracing) capture_.trace_update(link_.receive_ring, link_.rx_message_length);

    link_.update_begun();
    painter_.paint_begin();
    last_ = 0;

    take();  // the start byte
    srow = int16_t(take() - 32);
    scol = int16_t(take() - 32);
    if (tracing) capture_.trace_cursor(srow, scol);

    headers_read();
    if (tracing) capture_.trace_headers(micnt);

    for (uint16_t i = 0; i < micnt; ++i) {
        // The headers made of the last byte are all alike: once one of them
        // paints nothing (as those made of the end byte do), so does the rest.
        if (i >= repeats_from_ && msg_len[i] <= 0 && !tracing) break;
        header_paint(i, tracing);
    }
    painter_.paint_end();
    if (tracing) capture_.trace_flush();

    link_.update_ended();
}

void UpdateDecoder::headers_read() {
    micnt = 0;
    repeats_from_ = MAX_MESSAGES;
    while (micnt < MAX_MESSAGES) {
        if (link_.ring_count == 0) {
            // The ring is used up: every take repeats the last byte, so
            // either it ends the headers or every header left is made of it.
            if (last_ == LINK_HEADERS_END) break;
            repeats_from_ = micnt;
            const int16_t value = int16_t(decode_pair(last_, last_));
            for (uint16_t k = micnt; k < MAX_MESSAGES; ++k) {
                msg_oset[k] = value;
                msg_len[k] = value;
                msg_type[k] = last_;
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
}

void UpdateDecoder::header_paint(uint16_t i, bool tracing) {
    if (tracing) capture_.trace_header(i, msg_oset[i], msg_len[i], msg_type[i]);
    uint16_t position = uint16_t(msg_oset[i]);
    const int16_t length = msg_len[i];
    int32_t written = 0;
    const bool mono_map = msg_type[i] == 'B' && screen_.colour_display == 0;
    while (written < length) {
        if (!tracing) {
            // A stretch of literals goes to the screen in one piece.
            int32_t most = length - written;
            uint16_t n = literals_take(uint16_t(most < LITERAL_BATCH ? most : LITERAL_BATCH), mono_map);
            if (n) {
                position = painter_.paint_literals(position, literals_, n);
                written += n;
                continue;
            }
        }
        uint8_t v = take();
        int32_t count = 1;
        if (v == LINK_RUN) {
            uint8_t c1 = take();
            count = int16_t(decode_pair(c1, take()));
            v = take();
            if (tracing) capture_.trace_run(LINK_RUN, count, v);
        } else {
            // The ring is used up: every take from here on repeats this
            // byte, so the rest of the header is one run of it.
            if (link_.ring_count == 0) count = length - written;
            if (tracing) capture_.trace_literal(v, count > 1 ? count : 1);
        }
        // A run that writes nothing, taken from an exhausted ring, would
        // repeat for ever; the update has nothing more to give anyway.
        if (count <= 0 && link_.ring_count == 0) break;
        v = link_unescape(v);
        if (mono_map && !mono_passes(v)) v = 0x07;
        // A run of 0 (or a negative count) writes nothing; a run may
        // carry past the header's length, which then ends the header.
        if (count > 0) {
            position = painter_.paint_run(position, count, v);
            written += count;
        }
    }
    if (tracing) capture_.trace_header_end();
}

}  // namespace gvr
