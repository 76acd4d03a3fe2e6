// The set-up run: port and speed, the option box, opening the port, the
// UART check, the modem command processor tests ("AT", "ATZ", "ATI0", the
// setup string), the modem status lines, and the register views.
#pragma once
#include <cstdint>

#include "diag/tests/registers.h"

namespace diag {

class PreliminaryChecks : public RegisterDisplay {
public:
    // 0: the port is open and set up; -1: not set up; 18: no COM port.
    int preliminary_checks();
    int modem_at_test();
    int modem_software_reset();
    int modem_identify();
    int modem_identify_and_setup();

    bool uart_only_mode = true;
    bool port_was_opened = false;
    bool modem_is_2400 = false;
    bool modem_is_fast = false;

private:
    void centered_line(const char* text);
    int command_mode_not_detected();
};

}  // namespace diag
