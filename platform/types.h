// Basic types shared by every piece of the simulated PC.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace pc {

// Virtual time, in nanoseconds since the machine was switched on.
using Nanos = int64_t;
constexpr Nanos NS = 1;
constexpr Nanos US = 1000;
constexpr Nanos MS = 1000 * US;
constexpr Nanos SEC = 1000 * MS;
constexpr Nanos NEVER = INT64_MAX / 4;

// A real-mode far address as it is stored in the interrupt vector table:
// offset word first, then segment word.
struct FarPtr {
    uint16_t off = 0;
    uint16_t seg = 0;
    constexpr uint32_t linear() const { return ((uint32_t(seg) << 4) + off) & 0xFFFFF; }
    constexpr bool is_null() const { return off == 0 && seg == 0; }
    friend constexpr bool operator==(FarPtr a, FarPtr b) { return a.off == b.off && a.seg == b.seg; }
};
std::string to_string(FarPtr p);  // "SSSS:OOOO"

// Flag bits of the 8086 flags word that the machine models.
enum : uint16_t { FLAG_CF = 0x0001, FLAG_ZF = 0x0040, FLAG_IF = 0x0200 };

// The register block passed to software interrupts and interrupt handlers, in
// the way a DOS C compiler's int86x() sees it.
struct Regs {
    union { uint16_t ax = 0; struct { uint8_t al, ah; }; };
    union { uint16_t bx = 0; struct { uint8_t bl, bh; }; };
    union { uint16_t cx = 0; struct { uint8_t cl, ch; }; };
    union { uint16_t dx = 0; struct { uint8_t dl, dh; }; };
    uint16_t si = 0, di = 0, bp = 0;
    uint16_t ds = 0, es = 0, ss = 0, sp = 0;
    uint16_t flags = 0;

    bool cf() const { return flags & FLAG_CF; }
    bool zf() const { return flags & FLAG_ZF; }
    void set_cf(bool on) { flags = on ? (flags | FLAG_CF) : (flags & ~FLAG_CF); }
    void set_zf(bool on) { flags = on ? (flags | FLAG_ZF) : (flags & ~FLAG_ZF); }
};
static_assert(sizeof(Regs) == 24);

// A native routine bound to a far address: a BIOS or DOS service, or a
// program's interrupt handler. It receives the register block of the caller.
using Handler = std::function<void(Regs&)>;

}  // namespace pc
