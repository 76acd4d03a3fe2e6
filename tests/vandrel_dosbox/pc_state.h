// PCSTATE [file]: writes what a program that drives COM1 must put back when
// it ends, as text (PCSTATE.TXT when no name is given): the interrupt
// vectors of IRQ 0 to 7 (08h to 0Fh), of Ctrl-Break (1Bh, 23h) and of
// critical errors (24h), the 8259's mask, COM1's interrupt enable, line
// control and modem control registers, and DOS's Ctrl-Break checking.
// Written once before a program runs and once after, the two files are
// equal when it left the PC as it found it.
#pragma once

#include "tests/vandrel_dosbox/text_file_program.h"

namespace probe {

class PcState : public TextFileProgram {
public:
    int main(int argc, char** argv) override;

private:
    char text_[512] = {};
};

}  // namespace probe

namespace pc {
class Dos;
}
// Puts PCSTATE into the simulated DOS's program registry.
void register_pc_state(pc::Dos& dos);
