/*
 * Looks up the port's I/O base, programs the UART, then polls line and keyboard in turn until
 * Alt-X. Typed characters are sent but not shown, so they appear when the far end echoes them.
 */
#include "pcsim/shell/term.h"

#include <cstdio>
#include <cstdlib>

namespace pcsim {

pc::ImageLayout Term::image() const {
    pc::ImageLayout l;
    l.code_paragraphs = 0x20;
    l.data_paragraphs = DATA_END / 16;
    return l;
}

int Term::main(int argc, char** argv) {
    int port = argc > 1 ? std::atoi(argv[1]) : 1;
    long speed = argc > 2 ? std::atol(argv[2]) : 9600;
    if (port < 1 || port > 4 || speed < 2 || speed > 115200) {
        print("usage: TERM [port 1-4] [speed 2-115200]\r\n");
        return 1;
    }
    // The BIOS keeps the port bases as words from 40:0, with zero for an absent port.
    uint16_t base = peek(0x40, uint16_t((port - 1) * 2));
    if (base == 0) {
        print("COM" + std::to_string(port) + " is not installed\r\n");
        return 1;
    }
    // 9600 bps gives 12. The lower limit of 2 keeps the divisor at 57600 or less, within 16 bits.
    uint16_t divisor = uint16_t(115200 / speed);
    out(uint16_t(base + 3), 0x80);
    out(uint16_t(base + 0), uint8_t(divisor));
    out(uint16_t(base + 1), uint8_t(divisor >> 8));
    out(uint16_t(base + 3), 0x03);
    out(uint16_t(base + 1), 0x00);
    out(uint16_t(base + 4), 0x03);  // DTR and RTS: we are here
    // Reading status and data discards stale errors and a leftover byte.
    in(uint16_t(base + 5));
    in(uint16_t(base + 0));
    char msg[80];
    std::snprintf(msg, sizeof msg, "Terminal on COM%d at %ld bps. Alt-X ends.\r\n", port, speed);
    print(msg);

    for (;;) {
        uint8_t lsr = in(uint16_t(base + 5));
        if (lsr & 0x01) {
            pc::Regs t;
            t.ah = 0x0E;
            t.al = in(base);
            t.bx = 0x0007;
            int86(0x10, t);
        }
        pc::Regs k;
        k.ah = 0x01;
        int86(0x16, k);
        if (k.zf()) continue;
        k.ah = 0x00;
        int86(0x16, k);
        if (k.ax == 0x2D00) break;  // Alt-X
        if (k.al == 0) continue;    // other keys without a character
        // Bit 5 reports room for the next byte.
        while (!(in(uint16_t(base + 5)) & 0x20)) {
        }
        out(base, k.al);
    }
    out(uint16_t(base + 4), 0x00);
    print("\r\n");
    return 0;
}

}  // namespace pcsim
