// SPROBE: asks the modem on COM1 for its S-registers 0 to 17 itself, without
// any of vandrel's code, and writes what it got to SREGS.TXT, one line a
// register: "S7=30", or "S7=?" when no number came back. Run before vandrel
// in the same DOSBox, its file is what vandrel's listing is held against.
//
// The probe polls the UART (no interrupt), at 2400 bps, 8 data bits, no
// parity, 1 stop bit, with DTR and RTS on; it puts the UART's registers back
// as it found them. Exit status 0, or 1 when the modem never said OK to ATE0.
#pragma once
#include <stdint.h>

#include "tests/vandrel_dosbox/text_file_program.h"

namespace probe {

class SRegisterProbe : public TextFileProgram {
public:
    static constexpr int FIRST = 0, LAST = 17;

    int main(int argc, char** argv) override;

private:
    // One exchange: the command and CR out, then the reply gathered until
    // "OK" or "ERROR" ends it or `ticks` clock ticks have passed.
    bool command(const char* text, unsigned ticks);
    void send(uint8_t b);
    uint16_t ticks_now();
    bool reply_has(const char* s) const;

    uint16_t base_ = 0x3F8;
    char reply_[128] = {};
    uint16_t reply_len_ = 0;
    char out_[400] = {};
};

}  // namespace probe

namespace pc {
class Dos;
}
// Puts SPROBE into the simulated DOS's program registry.
void register_sreg_probe(pc::Dos& dos);
