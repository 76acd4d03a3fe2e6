#include "host/encoder.h"

namespace gvh {

using namespace gv;

namespace {

// Walks the values of one stretch as the items that carry them: a run for
// every group of RUN_MIN or more equal values starting where the previous
// item ended, a literal otherwise.
template <class Literal, class Run>
void stretch_items(const std::array<uint8_t, SCREEN_BYTES>& screen, uint16_t start, uint16_t length,
                   Literal literal, Run run) {
    int p = start;
    int k = 0;
    while (k < length) {
        if (k <= length - UpdateEncoder::RUN_MIN && screen[p] == screen[p + 2] && screen[p] == screen[p + 4] &&
            screen[p] == screen[p + 6]) {
            uint8_t v = screen[p];
            int n = UpdateEncoder::RUN_MIN;
            p += 2 * UpdateEncoder::RUN_MIN;
            k += UpdateEncoder::RUN_MIN;
            while (k < length && screen[p] == v) {
                ++n;
                ++k;
                p += 2;
            }
            run(uint16_t(n), v);
        } else {
            literal(screen[p]);
            p += 2;
            ++k;
        }
    }
}

}  // namespace

void UpdateEncoder::send_add(uint8_t byte) {
    sender_.send_byte(byte);
    update_checksum ^= byte;
    ++update_bytes;
}

void UpdateEncoder::shadow_clear() { shadow_screen.fill(0); }

void UpdateEncoder::update_send(uint16_t attributes) {
    send_attributes = attributes;
    sender_.send_byte(LINK_HOLD);
    pc::Regs r;
    r.ah = 0x03;
    r.bh = 0;
    pc_.int86(0x10, r);
    cursor_row = uint16_t(r.dh + 1);
    cursor_col = uint16_t(r.dl + 1);
    update_encode();
    sender_.send_byte(LINK_RELEASE);
}

// The stretches of one pass: values that differ from the last-sent copy,
// running on across row ends, each ended by the first equal value. Cells
// that agree in both their bytes are passed over a block compare at a time.
void UpdateEncoder::stretches_find(int index, int limit) {
    const int parity = index & 1;
    while (index <= limit && stretch_count_ < MAX_STRETCHES) {
        if (shadow_screen[index] == current_screen[index]) {
            index += 2;
            int cell = index >> 1;
            if (cell >= SCREEN_CELLS) break;
            // A block compare pays for itself over a run of equal cells, not
            // for the lone equal value between two changed ones.
            if (shadow_screen[2 * cell] != current_screen[2 * cell] ||
                shadow_screen[2 * cell + 1] != current_screen[2 * cell + 1])
                continue;
            if (++cell < SCREEN_CELLS)
                cell += pc_.words_compare(&shadow_screen[2 * cell], &current_screen[2 * cell],
                                          uint16_t(SCREEN_CELLS - cell));
            index = 2 * cell + parity;
            continue;
        }
        Stretch s{uint16_t(index), 1};
        for (;;) {
            index += 2;
            if (index > limit) break;
            if (shadow_screen[index] == current_screen[index]) {
                index += 2;  // that equal value needs no second look
                break;
            }
            ++s.length;
        }
        stretches_[stretch_count_++] = s;
    }
}

int UpdateEncoder::run_data_size(uint16_t start, uint16_t length) const {
    int bytes = 0;
    stretch_items(
        current_screen, start, length, [&](uint8_t) { bytes += 1; }, [&](uint16_t, uint8_t) { bytes += 4; });
    return bytes;
}

void UpdateEncoder::run_data_send(uint16_t start, uint16_t length) {
    stretch_items(
        current_screen, start, length, [&](uint8_t v) { send_add(link_escape(v)); },
        [&](uint16_t n, uint8_t v) {
            send_add(LINK_RUN);
            Pair count = encode_pair(n);
            send_add(count.first);
            send_add(count.second);
            send_add(link_escape(v));
        });
}

void UpdateEncoder::update_encode() {
    // The update is built from this one snapshot, and the last-sent copy
    // learns only from it: the screen may change while the update is on the
    // line, since the handler runs with interrupts enabled. A screen that
    // still is what was sent costs one compare and no copy; the snapshot is
    // then the last-sent copy itself. Stretches are looked for from the
    // first difference on: anything before it that changes meanwhile still
    // differs from the last-sent copy at the next poll.
    const uint16_t first = pc_.peek_compare_words(screen_.video_segment, 0, shadow_screen.data(), SCREEN_CELLS);
    if (first < SCREEN_CELLS) pc_.peek_words(screen_.video_segment, 0, current_screen.data(), SCREEN_CELLS);

    update_bytes = 0;
    update_headers = 0;
    sender_.send_byte(LINK_START);
    update_checksum = LINK_START;
    ++update_bytes;
    send_add(uint8_t(cursor_row + 32));
    send_add(uint8_t(cursor_col + 32));

    // Characters (even offsets), then attributes (odd offsets).
    stretch_count_ = 0;
    if (first < SCREEN_CELLS) {
        pass = 1;
        stretches_find(2 * first, SCREEN_BYTES - 1);
        if (send_attributes == 1) {
            pass = 2;
            stretches_find(2 * first + 1, SCREEN_BYTES);
        }
    }

    // Take stretches in that order while the next one, header and data,
    // still fits what the remote side keeps of one update.
    int total = update_bytes + 1 /* headers end */ + 1 /* end byte */;
    int taken = 0;
    for (; taken < stretch_count_; ++taken) {
        const Stretch& s = stretches_[taken];
        int cost = UPDATE_HEADER_BYTES + run_data_size(s.start, s.length);
        if (taken + 1 > UPDATE_MAX_HEADERS || total + cost > UPDATE_MAX_BYTES) break;
        total += cost;
    }
    update_capped = taken < stretch_count_;

    for (int i = 0; i < taken; ++i) {
        const Stretch& s = stretches_[i];
        pass = (s.start & 1) ? 2 : 1;
        Pair oset = encode_pair(s.start);
        Pair len = encode_pair(s.length);
        send_add(oset.first);
        send_add(oset.second);
        send_add(len.first);
        send_add(len.second);
        send_add(pass == 1 ? MSG_TYPE_CHARS : MSG_TYPE_ATTRS);
        ++update_headers;
    }
    pass = 3;
    send_add(LINK_HEADERS_END);
    for (int i = 0; i < taken; ++i) {
        const Stretch& s = stretches_[i];
        pass = (s.start & 1) ? 4 : 3;
        run_data_send(s.start, s.length);
    }

    send_add(LINK_END);
    sender_.send_byte(update_checksum);

    for (int i = 0; i < taken; ++i) {
        const Stretch& s = stretches_[i];
        for (int k = 0, p = s.start; k < s.length; ++k, p += 2) shadow_screen[p] = current_screen[p];
    }
}

}  // namespace gvh
