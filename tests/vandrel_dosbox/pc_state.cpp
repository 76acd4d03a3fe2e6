/*
 * Gathers the whole record in one fixed buffer, a line per vector, then the mask, COM1's registers
 * and the break flag, and writes the file only after the last reading.
 */
#include "tests/vandrel_dosbox/pc_state.h"

namespace probe {

int PcState::main(int argc, char** argv) {
    TextBuffer t{text_, sizeof text_};
    static const uint8_t VECTORS[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x1B, 0x23, 0x24};
    for (uint8_t v : VECTORS) {
        t.add("INT ");
        t.add_hex(v, 2);
        t.add(" ");
        // A vector is stored offset first, so its segment is the second word: INT 0C is read from
        // 0:0032, then 0:0030.
        t.add_hex(peek(0, uint16_t(v * 4 + 2)), 4);
        t.add(":");
        t.add_hex(peek(0, uint16_t(v * 4)), 4);
        t.add("\r\n");
    }
    t.add("PIC MASK ");
    t.add_hex(in(0x21), 2);
    t.add("\r\n");
    uint16_t base = peek(0x40, 0);
    if (base == 0) base = 0x3F8;
    // The line control register first: with DLAB set, offset 1 would be the divisor.
    uint8_t lcr = in(uint16_t(base + 3));
    t.add("COM1 LCR ");
    t.add_hex(lcr, 2);
    t.add(" IER ");
    t.add_hex((lcr & 0x80) ? 0xFF : in(uint16_t(base + 1)), 2);
    t.add(" MCR ");
    t.add_hex(in(uint16_t(base + 4)), 2);
    t.add("\r\n");
    pc::Regs r;
    // DOS function 33h with AL = 0 returns the break flag in DL.
    r.ax = 0x3300;
    int86(0x21, r);
    t.add("BREAK ");
    t.add(r.dl ? "ON" : "OFF");
    t.add("\r\n");
    return write_text_file(argc > 1 ? argv[1] : "PCSTATE.TXT", text_) ? 0 : 1;
}

}  // namespace probe
