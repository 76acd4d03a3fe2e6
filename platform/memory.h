// 1 MiB of real-mode memory with segment:offset addressing.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/types.h"

namespace pc {

class Memory {
public:
    static constexpr uint32_t SIZE = 0x100000;

    // Written pages are noted, so that a check of what some code changed
    // looks at those pages and not at the whole megabyte.
    static constexpr uint32_t PAGE_SHIFT = 12;
    static constexpr uint32_t PAGES = SIZE >> PAGE_SHIFT;

    Memory() {
        bytes_.fill(0);
        written_.fill(0);
    }

    static constexpr uint32_t linear(uint16_t seg, uint16_t off) {
        return ((uint32_t(seg) << 4) + off) & 0xFFFFF;  // 20-bit wrap, as on an 8086
    }

    uint8_t rd8(uint32_t lin) const { return bytes_[lin & 0xFFFFF]; }
    void wr8(uint32_t lin, uint8_t v) {
        lin &= 0xFFFFF;
        bytes_[lin] = v;
        written_[lin >> PAGE_SHIFT] = 1;
    }
    uint16_t rd16(uint32_t lin) const { return uint16_t(rd8(lin) | (rd8(lin + 1) << 8)); }
    void wr16(uint32_t lin, uint16_t v) { wr8(lin, uint8_t(v)); wr8(lin + 1, uint8_t(v >> 8)); }
    uint32_t rd32(uint32_t lin) const { return rd16(lin) | (uint32_t(rd16(lin + 2)) << 16); }
    void wr32(uint32_t lin, uint32_t v) { wr16(lin, uint16_t(v)); wr16(lin + 2, uint16_t(v >> 16)); }

    // Segment-relative forms; a word at offset FFFFh wraps inside the segment.
    uint8_t rd8(uint16_t seg, uint16_t off) const { return rd8(linear(seg, off)); }
    void wr8(uint16_t seg, uint16_t off, uint8_t v) { wr8(linear(seg, off), v); }
    uint16_t rd16(uint16_t seg, uint16_t off) const {
        return uint16_t(rd8(seg, off) | (rd8(seg, uint16_t(off + 1)) << 8));
    }
    void wr16(uint16_t seg, uint16_t off, uint16_t v) {
        wr8(seg, off, uint8_t(v));
        wr8(seg, uint16_t(off + 1), uint8_t(v >> 8));
    }

    void read_block(uint32_t lin, void* dst, size_t n) const {
        auto* d = static_cast<uint8_t*>(dst);
        if (n == 0) return;  // an empty buffer may have no address at all
        if (lin < SIZE && n <= SIZE - lin) {
            std::memcpy(d, bytes_.data() + lin, n);
            return;
        }
        for (size_t i = 0; i < n; ++i) d[i] = rd8(uint32_t(lin + i));  // wraps at 1 MiB
    }
    void write_block(uint32_t lin, const void* src, size_t n) {
        auto* s = static_cast<const uint8_t*>(src);
        if (n && inside(lin, n)) {
            std::memmove(bytes_.data() + lin, s, n);
            mark(lin, n);
            return;
        }
        for (size_t i = 0; i < n; ++i) wr8(uint32_t(lin + i), s[i]);
    }
    // `n` bytes from `from` to `to`, as if through a buffer (the two may
    // overlap), wrapping at 1 MiB.
    void move(uint32_t to, uint32_t from, size_t n) {
        if (n == 0) return;
        if (inside(to, n) && inside(from, n)) {
            std::memmove(bytes_.data() + to, bytes_.data() + from, n);
            mark(to, n);
            return;
        }
        std::vector<uint8_t> buffer(n);  // wraps at 1 MiB: rare
        read_block(from, buffer.data(), n);
        write_block(to, buffer.data(), n);
    }
    void fill(uint32_t lin, uint8_t v, size_t n) {
        if (n && inside(lin, n)) {
            std::memset(bytes_.data() + lin, v, n);
            mark(lin, n);
            return;
        }
        for (size_t i = 0; i < n; ++i) wr8(uint32_t(lin + i), v);
    }
    // `words` copies of the word `v` from `lin` on (low byte first).
    void fill_words(uint32_t lin, uint16_t v, size_t words) {
        if (words && inside(lin, 2 * words)) {
            uint8_t* d = bytes_.data() + lin;
            for (size_t i = 0; i < words; ++i) {
                d[2 * i] = uint8_t(v);
                d[2 * i + 1] = uint8_t(v >> 8);
            }
            mark(lin, 2 * words);
            return;
        }
        for (size_t i = 0; i < words; ++i) wr16(uint32_t(lin + 2 * i), v);
    }

    // One byte of each of `n` text cells: src[0], src[step], ... at lin,
    // lin + 2, ... (a step of 0 writes the one value throughout). `src` is
    // not guest memory.
    void write_cells(uint32_t lin, const uint8_t* src, size_t step, size_t n) {
        if (n && inside(lin, 2 * n - 1)) {
            uint8_t* d = bytes_.data() + lin;
            size_t i = 0;
            if constexpr (std::endian::native == std::endian::little) {
                // Four cells at a time, the other byte of each kept as it is.
                constexpr uint64_t EVEN = 0x00FF00FF00FF00FFull;
                const uint64_t one = EVEN & (0x0101010101010101ull * src[0]);
                if (step <= 1) {
                    for (; i + 4 <= n; i += 4) {
                        uint64_t v = one;
                        if (step) {
                            uint32_t four;
                            std::memcpy(&four, src + i, 4);
                            v = four;
                            v = (v | v << 16) & 0x0000FFFF0000FFFFull;
                            v = (v | v << 8) & EVEN;
                        }
                        uint64_t w;
                        std::memcpy(&w, d + 2 * i, 8);
                        w = (w & ~EVEN) | v;
                        std::memcpy(d + 2 * i, &w, 8);
                    }
                }
            }
            for (; i < n; ++i) d[2 * i] = src[i * step];
            mark(lin, 2 * n - 1);
            return;
        }
        for (size_t i = 0; i < n; ++i) wr8(uint32_t(lin + 2 * i), src[i * step]);
    }

    // Whether a page was written since the last forget_written(). Writes
    // through data() are not seen.
    bool page_written(uint32_t page) const { return written_[page] != 0; }
    void forget_written() { written_.fill(0); }

    // Direct access for devices that map memory (the text screen) and for tests.
    const uint8_t* data() const { return bytes_.data(); }
    uint8_t* data() { return bytes_.data(); }

private:
    static bool inside(uint32_t lin, size_t n) { return lin < SIZE && n <= SIZE - lin; }
    void mark(uint32_t lin, size_t n) {  // n > 0, inside
        for (uint32_t p = lin >> PAGE_SHIFT; p <= uint32_t(lin + n - 1) >> PAGE_SHIFT; ++p) written_[p] = 1;
    }
    std::array<uint8_t, SIZE + 16> bytes_;
    std::array<uint8_t, PAGES> written_;
};

// The BIOS data area at 0040:0000, the one way platform code reaches it.
// Fields are named by their offsets so that code which scans or compares
// memory works on the real bytes.
struct BdaView {
    static constexpr uint16_t SEG = 0x40;
    static constexpr uint16_t COM_BASES = 0x00, EQUIPMENT = 0x10, MEMORY_KB = 0x13, KBD_FLAGS = 0x17,
                              KBD_FLAGS2 = 0x18, KBD_HEAD = 0x1A, KBD_TAIL = 0x1C,
                              VIDEO_MODE = 0x49, COLUMNS = 0x4A, PAGE_BYTES = 0x4C, PAGE_START = 0x4E,
                              CURSOR_POS = 0x50, CURSOR_END = 0x60, CURSOR_START = 0x61, ACTIVE_PAGE = 0x62,
                              CRTC_BASE = 0x63, MODE_REGISTER = 0x65, PALETTE = 0x66, TICKS = 0x6C,
                              MIDNIGHT = 0x70, BREAK_FLAG = 0x71, COM_TIMEOUTS = 0x7C, KBD_START = 0x80,
                              KBD_END = 0x82, LAST_ROW = 0x84, CHAR_HEIGHT = 0x85, KBD_FLAGS3 = 0x96;
    // The tick count as a linear address, for the memory reads that poll it.
    static constexpr uint32_t TICKS_LINEAR = uint32_t(SEG) * 16 + TICKS;
    static constexpr uint32_t TICKS_BYTES = 4;
    // Whether `bytes` bytes from linear address `lin` on take in any byte
    // of the tick count.
    static constexpr bool touches_ticks(uint32_t lin, uint32_t bytes) {
        return lin < TICKS_LINEAR + TICKS_BYTES && lin + bytes > TICKS_LINEAR;
    }

    Memory& m;

    uint8_t get8(uint16_t field) const { return m.rd8(SEG, field); }
    uint16_t get16(uint16_t field) const { return m.rd16(SEG, field); }
    void set8(uint16_t field, uint8_t v) { m.wr8(SEG, field, v); }
    void set16(uint16_t field, uint16_t v) { m.wr16(SEG, field, v); }

    uint16_t com_base(int i) const { return get16(uint16_t(COM_BASES + i * 2)); }
    void set_com_base(int i, uint16_t v) { set16(uint16_t(COM_BASES + i * 2), v); }
    uint8_t com_timeout(int i) const { return get8(uint16_t(COM_TIMEOUTS + i)); }
    void set_com_timeout(int i, uint8_t v) { set8(uint16_t(COM_TIMEOUTS + i), v); }
    uint8_t shift_flags() const { return get8(KBD_FLAGS); }
    uint32_t ticks() const { return m.rd32(TICKS_LINEAR); }
    void set_ticks(uint32_t t) { m.wr32(TICKS_LINEAR, t); }
    uint8_t video_mode() const { return get8(VIDEO_MODE); }
    uint16_t columns() const { return get16(COLUMNS); }
    uint16_t cursor_pos(int page) const { return get16(uint16_t(CURSOR_POS + page * 2)); }
    void set_cursor_pos(int page, uint16_t v) { set16(uint16_t(CURSOR_POS + page * 2), v); }
    uint8_t active_page() const { return get8(ACTIVE_PAGE); }
};

}  // namespace pc
