// The register display: the seven UART and 8259 panels, one label per bit
// (white when the bit is 1, grey when 0), the register view beside the
// S-register listing, and the register check with its red report boxes.
#pragma once
#include <cstdint>

#include "diag/tests/s_registers.h"

namespace diag {

class RegisterDisplay {
public:
    RegisterDisplay(Windows& windows, SerialDriver& serial, SRegisterListing& s_registers)
        : windows_(windows), serial_(serial), s_registers_(s_registers) {}

    // labels[0] is the label of bit 7.
    void show_register_bits(uint8_t value, const char* const labels[8]);
    void show_register_panels();
    void regs_view();
    void register_check();
    int failure_report(const char* text);

private:
    Windows& windows_;
    SerialDriver& serial_;
    SRegisterListing& s_registers_;
};

}  // namespace diag
