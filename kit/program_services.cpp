// The primitives that are DOS services, the same on every target: the
// vector a program reads or sets goes through int 21h like any other call,
// and so does giving back a resident program's memory.
#include "kit/program.h"

namespace pc {

FarPtr Program::getvect(uint8_t intno) {
    Regs r;
    r.ah = 0x35;
    r.al = intno;
    int86(0x21, r);
    return FarPtr{r.bx, r.es};
}

void Program::setvect(uint8_t intno, FarPtr p) {
    Regs r;
    r.ah = 0x25;
    r.al = intno;
    r.ds = p.seg;
    r.dx = p.off;
    int86(0x21, r);
}

uint8_t Program::break_check_get() {
    Regs r;
    r.ax = 0x3300;
    int86(0x21, r);
    return r.dl;
}

void Program::break_check_set(uint8_t on) {
    Regs r;
    r.ax = 0x3301;
    r.dl = on;
    int86(0x21, r);
}

void Program::memory_free_owned(uint16_t owner) {
    Regs r;
    r.ah = 0x52;
    int86(0x21, r);
    uint16_t block = peek(r.es, uint16_t(r.bx - 2));
    while (peekb(block, 0) == 'M') {
        // The size is read before the block is given back, whatever DOS then
        // does with the header.
        uint16_t next = uint16_t(block + peek(block, 3) + 1);
        if (peek(block, 1) == owner) {
            r = Regs{};
            r.ah = 0x49;
            r.es = uint16_t(block + 1);
            int86(0x21, r);
        }
        block = next;
    }
}

}  // namespace pc
