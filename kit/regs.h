// What a program and the machine hand each other, the same on every target:
// far addresses, the register block of interrupts and the native routines
// bound to far addresses.
#pragma once
#include <stdint.h>

#include "kit/fixed_function.h"

namespace pc {

// A real-mode far address as it is stored in the interrupt vector table:
// offset word first, then segment word.
struct FarPtr {
    uint16_t off = 0;
    uint16_t seg = 0;
    constexpr uint32_t linear() const { return ((uint32_t(seg) << 4) + off) & 0xFFFFF; }
    constexpr bool is_null() const { return off == 0 && seg == 0; }
    friend constexpr bool operator==(FarPtr a, FarPtr b) { return a.off == b.off && a.seg == b.seg; }
};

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
using Handler = FixedFunction<void(Regs&), 6 * sizeof(void*)>;

// Work handed to a primitive that runs it elsewhere (on another stack).
using Task = FixedFunction<void(), 2 * sizeof(void*)>;

}  // namespace pc
