// TERM, a plain terminal on a COM port: what is typed goes out on the line,
// what arrives is shown. "TERM [port] [speed]" (default COM1 at 9600 bps,
// 8 data bits, no parity, 1 stop bit); Alt-X ends it. It drives the UART
// directly and polls it, so it needs no interrupt.
#pragma once
#include "pcsim/shell/dos_calls.h"

namespace pcsim {

class Term : public DosProgram {
public:
    int main(int argc, char** argv) override;
    pc::ImageLayout image() const override;
};

}  // namespace pcsim
