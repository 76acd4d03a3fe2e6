// Where DOS keeps its structures in guest memory, and small typed views over
// them. Everything a resident program may scan or compare (the list of
// lists, InDOS, the current-PSP words, memory control blocks, PSPs) is real
// bytes at these places.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/memory.h"

namespace pc::dos {

// The DOS segment: entry points, the list of lists, device headers, the
// swappable data area and a sector buffer. It ends where the memory control
// block chain begins.
constexpr uint16_t DOS_SEG = 0x0070;
constexpr uint16_t FIRST_MCB = 0x0100;

// Entry points (bound to native code), 16 bytes apart; the bytes there hold IRET.
constexpr uint16_t ENTRY_INT20 = 0x0000;
constexpr uint16_t ENTRY_INT21 = 0x0010;
constexpr uint16_t ENTRY_INT22 = 0x0020;  // the parent's return address of every exec
constexpr uint16_t ENTRY_INT23 = 0x0030;
constexpr uint16_t ENTRY_INT24 = 0x0040;
constexpr uint16_t ENTRY_INT25 = 0x0050;
constexpr uint16_t ENTRY_INT26 = 0x0060;
constexpr uint16_t ENTRY_INT27 = 0x0070;
constexpr uint16_t ENTRY_INT28 = 0x0080;
constexpr uint16_t ENTRY_INT29 = 0x0090;
constexpr uint16_t ENTRY_INT2F = 0x00A0;
constexpr uint16_t ENTRY_IRET = 0x00B0;   // vectors 2Ah-2Eh
constexpr uint16_t ENTRY_CALL5 = 0x00C0;  // the CP/M-style far call at PSP:0005
constexpr uint16_t ENTRY_AREA_END = 0x00D0;

// The second current-PSP word: the process that new memory blocks are
// stamped with. Function 50h writes it together with the one in the SDA.
constexpr uint16_t OWNER_PSP = 0x0104;

// List of lists (function 52h returns DOS_SEG:SYSVARS); the first MCB
// segment is the word just before it.
constexpr uint16_t SYSVARS = 0x0110;
constexpr uint16_t SYSVARS_FIRST_MCB = SYSVARS - 2;
constexpr uint16_t SYSVARS_NUL = SYSVARS + 0x22;  // the NUL device header, 18 bytes

// Device headers.
constexpr uint16_t DEV_CON = 0x0150;
constexpr uint16_t DEV_DISK = 0x0170;  // the block device behind drive C:

// Swappable data area.
constexpr uint16_t SDA = 0x0200;
constexpr uint16_t SDA_CRITICAL = SDA + 0x00;  // set while int 24h runs
constexpr uint16_t SDA_INDOS = SDA + 0x01;
constexpr uint16_t SDA_ERR_DRIVE = SDA + 0x02;
constexpr uint16_t SDA_ERR_LOCUS = SDA + 0x03;
constexpr uint16_t SDA_ERR_CODE = SDA + 0x04;
constexpr uint16_t SDA_DTA = SDA + 0x0C;       // offset, then segment
constexpr uint16_t SDA_CUR_PSP = SDA + 0x10;
constexpr uint16_t SDA_RETURN_CODE = SDA + 0x14;  // type << 8 | code, for 4Dh
constexpr uint16_t SDA_CUR_DRIVE = SDA + 0x16;
constexpr uint16_t SDA_BREAK = SDA + 0x17;        // Ctrl-Break checking on/off

// One sector buffer for the disk transfers behind file operations.
constexpr uint16_t SECTOR_BUF = 0x0400;

// The first process: a shell-like root that owns the environment every
// program inherits. Its blocks open the chain.
constexpr uint16_t ROOT_ENV_PARAS = 0x000A;
constexpr uint16_t ROOT_ENV = FIRST_MCB + 1;
constexpr uint16_t ROOT_PSP = ROOT_ENV + ROOT_ENV_PARAS + 1;
constexpr uint16_t ROOT_PSP_PARAS = 0x0010;

constexpr uint16_t PSP_PARAS = 0x10;
constexpr uint16_t JFT_SIZE = 20;
constexpr uint8_t JFT_CLOSED = 0xFF;

// A memory control block: the paragraph before every block.
struct McbView {
    Memory& m;
    uint16_t seg;
    uint8_t type() const { return m.rd8(seg, 0); }
    uint16_t owner() const { return m.rd16(seg, 1); }
    uint16_t size() const { return m.rd16(seg, 3); }
    uint16_t next() const { return uint16_t(seg + size() + 1); }
    void set(uint8_t type, uint16_t owner, uint16_t size) {
        m.wr8(seg, 0, type);
        m.wr16(seg, 1, owner);
        m.wr16(seg, 3, size);
    }
    void set_owner(uint16_t o) { m.wr16(seg, 1, o); }
};

// The program segment prefix.
struct PspView {
    Memory& m;
    uint16_t seg;
    static constexpr uint16_t TOP = 0x02, CALL5 = 0x05, INT22 = 0x0A, INT23 = 0x0E,
                              INT24 = 0x12, PARENT = 0x16, JFT = 0x18, ENV = 0x2C,
                              SSSP = 0x2E, JFT_COUNT = 0x32, JFT_PTR = 0x34,
                              PREV_PSP = 0x38, CALL21 = 0x50, FCB1 = 0x5C, FCB2 = 0x6C,
                              TAIL = 0x80;
    uint16_t parent() const { return m.rd16(seg, PARENT); }
    uint16_t env() const { return m.rd16(seg, ENV); }
    uint16_t top() const { return m.rd16(seg, TOP); }
    FarPtr saved_vector(uint16_t at) const { return {m.rd16(seg, at), m.rd16(seg, uint16_t(at + 2))}; }
    void set_saved_vector(uint16_t at, FarPtr p) {
        m.wr16(seg, at, p.off);
        m.wr16(seg, uint16_t(at + 2), p.seg);
    }
    FarPtr jft() const { return {m.rd16(seg, JFT_PTR), m.rd16(seg, JFT_PTR + 2)}; }
};

// The disk transfer area as find first and find next use it: DOS's search
// state in the first 21 bytes, which the program leaves alone between the
// two calls, then the entry found.
struct DtaView {
    static constexpr uint8_t SEARCH_MAGIC = 0xC5;
    static constexpr uint16_t MAGIC = 0x00, PATTERN = 0x01, SEARCH_ATTR = 0x0C, INDEX = 0x0D, DIR_ID = 0x0F,
                              ATTR = 0x15, TIME = 0x16, DATE = 0x18, SIZE = 0x1A, NAME = 0x1E;
    static constexpr uint16_t NAME_BYTES = 13;
    struct Search {
        std::array<char, 11> pattern{};  // 8.3 form, '?' for a wildcard position
        uint8_t attr = 0;                // the attributes asked for
        uint16_t index = 0;              // the directory entry to look at next
        uint16_t dir_id = 0;             // which directory, as DOS numbers them
    };

    Memory& m;
    FarPtr at;

    uint16_t off(uint16_t field) const { return uint16_t(at.off + field); }
    // The state a find first left, false when there is none.
    bool search(Search& s) const {
        if (m.rd8(at.seg, off(MAGIC)) != SEARCH_MAGIC) return false;
        for (uint16_t i = 0; i < s.pattern.size(); ++i) s.pattern[i] = char(m.rd8(at.seg, off(uint16_t(PATTERN + i))));
        s.attr = m.rd8(at.seg, off(SEARCH_ATTR));
        s.index = m.rd16(at.seg, off(INDEX));
        s.dir_id = m.rd16(at.seg, off(DIR_ID));
        return true;
    }
    void set_search(const Search& s) {
        m.wr8(at.seg, off(MAGIC), SEARCH_MAGIC);
        for (uint16_t i = 0; i < s.pattern.size(); ++i) m.wr8(at.seg, off(uint16_t(PATTERN + i)), uint8_t(s.pattern[i]));
        m.wr8(at.seg, off(SEARCH_ATTR), s.attr);
        set_next_index(s.index);
        m.wr16(at.seg, off(DIR_ID), s.dir_id);
    }
    void set_next_index(uint16_t index) { m.wr16(at.seg, off(INDEX), index); }
    // The entry found; `name` as "NAME.EXT", zero-padded.
    void set_found(uint8_t attr, uint16_t time, uint16_t date, uint32_t size, const std::string& name) {
        m.wr8(at.seg, off(ATTR), attr);
        m.wr16(at.seg, off(TIME), time);
        m.wr16(at.seg, off(DATE), date);
        m.wr32(Memory::linear(at.seg, off(SIZE)), size);
        for (uint16_t k = 0; k < NAME_BYTES; ++k)
            m.wr8(at.seg, off(uint16_t(NAME + k)), k < name.size() ? uint8_t(name[k]) : 0);
    }
};

}  // namespace pc::dos
