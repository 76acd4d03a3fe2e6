// The instructions the primitives come down to on a real PC. Everything
// the C++ code reaches outside its own segment goes through ES, which is
// put back at once: the compiler takes ES to equal DS for its string
// instructions.
#pragma once
#include <stdint.h>

namespace dosrt {

// A near pointer's offset, as the string instructions take it in SI or DI.
inline uint32_t offset_of_near(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

inline uint8_t port_in(uint16_t port) {
    uint8_t v;
    asm volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
    return v;
}

inline void port_out(uint16_t port, uint8_t v) { asm volatile("outb %b0, %w1" : : "a"(v), "Nd"(port)); }

inline uint8_t far_read8(uint16_t seg, uint16_t off) {
    uint8_t v;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tmovb %%es:(%k2), %b0\n\tpopw %%es"
                 : "=q"(v) : "r"(seg), "r"(uint32_t(off)) : "memory");
    return v;
}

inline void far_write8(uint16_t seg, uint16_t off, uint8_t v) {
    asm volatile("pushw %%es\n\tmovw %w0, %%es\n\tmovb %b2, %%es:(%k1)\n\tpopw %%es"
                 : : "r"(seg), "r"(uint32_t(off)), "q"(v) : "memory");
}

inline uint16_t far_read16(uint16_t seg, uint16_t off) {
    // A word at FFFFh would run past the segment's end, which a 386 in real
    // mode does not wrap: it is read as the two bytes the 8086 would read.
    if (off == 0xFFFF) return uint16_t(far_read8(seg, off) | far_read8(seg, 0) << 8);
    uint16_t v;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tmovw %%es:(%k2), %w0\n\tpopw %%es"
                 : "=r"(v) : "r"(seg), "r"(uint32_t(off)) : "memory");
    return v;
}

inline void far_write16(uint16_t seg, uint16_t off, uint16_t v) {
    if (off == 0xFFFF) {
        far_write8(seg, off, uint8_t(v));
        far_write8(seg, 0, uint8_t(v >> 8));
        return;
    }
    asm volatile("pushw %%es\n\tmovw %w0, %%es\n\tmovw %w2, %%es:(%k1)\n\tpopw %%es"
                 : : "r"(seg), "r"(uint32_t(off)), "r"(v) : "memory");
}

// Copies between seg:off and the program's own memory, a string move each.
inline void far_copy_in(uint16_t seg, uint16_t off, void* to, uint16_t n) {
    uint32_t src = off, count = n;
    void* dst = to;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+S"(src), "+D"(dst), "+c"(count) : "r"(seg) : "memory");
}

inline void far_copy_out(const void* from, uint16_t seg, uint16_t off, uint16_t n) {
    uint32_t dst = off, count = n;
    const void* src = from;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
                 : "+S"(src), "+D"(dst), "+c"(count) : "r"(seg) : "memory");
}

// `n` words from seg:off to the program's own memory, a word at a time.
inline void far_copy_words_in(uint16_t seg, uint16_t off, void* to, uint16_t n) {
    uint32_t src = off, count = n;
    void* dst = to;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsw\n\tpopw %%ds"
                 : "+S"(src), "+D"(dst), "+c"(count) : "r"(seg) : "memory");
}

// Word compares go two words at a time, a doubleword a repeat: an idle
// poll compares the whole screen, and half the repeats is half the time
// the string instruction takes. A doubleword that differs is compared
// again a word at a time, as is an odd count's last word, so SI stops just
// past the first word that differs either way. DS:SI is the program's,
// ES:DI the other side; CX ends up spent.
#define DOSRT_COMPARE_WORDS                                                                        \
    "movw %%cx, %%dx\n\t"                                                                          \
    "shrw $1, %%cx\n\t"                                                                            \
    "jz 1f\n\t"                                                                                    \
    "repe cmpsl\n\t"                                                                               \
    "je 1f\n\t"                                                                                    \
    "subl $4, %%esi\n\t"                                                                           \
    "subl $4, %%edi\n\t"                                                                           \
    "movw $2, %%cx\n\t"                                                                            \
    "jmp 2f\n"                                                                                      \
    "1:\tmovw %%dx, %%cx\n\t"                                                                     \
    "andw $1, %%cx\n"                                                                              \
    "2:\trepe cmpsw\n\t"

// Of `n` words, the index of the first in the program's own memory at
// `with` that differs from its word at seg:off; `n` when none does.
inline uint16_t far_compare_words(uint16_t seg, uint16_t off, const void* with, uint16_t n) {
    uint32_t own = offset_of_near(with), far = off, count = n;
    bool equal;
    asm volatile("pushw %%es\n\tmovw %w4, %%es\n\t" DOSRT_COMPARE_WORDS "popw %%es"
                 : "+S"(own), "+D"(far), "+c"(count), "=@ccz"(equal) : "r"(seg) : "dx", "memory");
    return equal ? n : uint16_t((own - offset_of_near(with)) / 2 - 1);
}

// The same for two blocks of the program's own memory (ES is DS here).
inline uint16_t near_compare_words(const void* a, const void* b, uint16_t n) {
    uint32_t pa = offset_of_near(a), pb = offset_of_near(b), count = n;
    bool equal;
    asm volatile(DOSRT_COMPARE_WORDS : "+S"(pa), "+D"(pb), "+c"(count), "=@ccz"(equal) : : "dx", "memory");
    return equal ? n : uint16_t((pa - offset_of_near(a)) / 2 - 1);
}
#undef DOSRT_COMPARE_WORDS

// `n` bytes from the program's own memory, a byte every `step` from `from`
// on, to seg:off, off + 2, ...: one byte of each of n text cells. A stretch
// of bytes and one value throughout, what painting mostly writes, are
// string-instruction loops.
inline void far_write_cells(const uint8_t* from, uint16_t step, uint16_t seg, uint16_t off, uint16_t n) {
    if (n == 0) return;
    uint32_t src = uint32_t(from), dst = off, count = n;
    if (step == 1) {
        asm volatile("pushw %%es\n\tmovw %w3, %%es\n"
                     "1:\tlodsb\n\tstosb\n\tincw %%di\n\tloopl 1b\n\tpopw %%es"
                     : "+S"(src), "+D"(dst), "+c"(count) : "r"(seg) : "eax", "memory");
    } else if (step == 0) {
        uint8_t v = *from;
        asm volatile("pushw %%es\n\tmovw %w2, %%es\n"
                     "1:\tstosb\n\tincw %%di\n\tloopl 1b\n\tpopw %%es"
                     : "+D"(dst), "+c"(count) : "r"(seg), "a"(v) : "memory");
    } else {
        asm volatile("pushw %%es\n\tmovw %w3, %%es\n"
                     "1:\tmovb (%%esi), %%al\n\tmovb %%al, %%es:(%%edi)\n\t"
                     "addl %4, %%esi\n\taddl $2, %%edi\n\tloopl 1b\n\tpopw %%es"
                     : "+S"(src), "+D"(dst), "+c"(count) : "r"(seg), "r"(uint32_t(step)) : "eax", "memory");
    }
}

inline uint16_t code_segment_register() {
    uint16_t cs;
    asm volatile("movw %%cs, %w0" : "=r"(cs));
    return cs;
}

inline void interrupts_off() { asm volatile("cli" ::: "memory"); }
inline void interrupts_on() { asm volatile("sti" ::: "memory"); }

inline uint16_t flags_register() {
    uint16_t f;
    asm volatile("pushfw\n\tpopw %w0" : "=r"(f) : : "memory");
    return f;
}

// Puts back the interrupt flag as a flags_register() reading had it.
inline void interrupts_restore(uint16_t flags) {
    if (flags & 0x0200) interrupts_on(); else interrupts_off();
}

}  // namespace dosrt
