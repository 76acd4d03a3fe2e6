// The set-up run: port and speed, the option box, opening the port, the
// UART check, the modem command processor tests ("AT", "ATZ", "ATI0", the
// setup string), the modem status lines, and the register views.
#pragma once
#include <cstdint>

#include "diag/shell/port_login.h"
#include "diag/tests/registers.h"

namespace diag {

class PreliminaryChecks {
public:
    PreliminaryChecks(Windows& windows, SerialDriver& serial, PortLogin& login,
                      RegisterDisplay& registers)
        : windows_(windows), serial_(serial), login_(login), registers_(registers) {}

    // The option box's choices.
    enum Option { TEST_MODEM = 1, TEST_UART = 2, BACK_TO_MENU = 3 };
    // What the modem status lines showed and which key answered.
    struct StatusResult {
        bool fault;
        int answer;  // -1: no key asked for
    };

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
    // A fast modem at 4800 bps or more takes the commands of its own kind.
    bool fast_commands() const;

private:
    // The steps of preliminary_checks, in their order.
    void setup_screen();
    Option option_box();
    void port_setup();
    // The UART's IIR has bits that an 8250 never sets: reports it and
    // closes the port again; true when that happened.
    bool uart_defective();
    void modem_tests();
    StatusResult modem_status_check();
    void register_view(const StatusResult& status);

    int command_mode_not_detected();
    // After a failed test: DTR dropped and the modem reset by hand.
    void hardware_reset();

    Windows& windows_;
    SerialDriver& serial_;
    PortLogin& login_;
    RegisterDisplay& registers_;
};

}  // namespace diag
