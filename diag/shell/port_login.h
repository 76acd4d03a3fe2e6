// The port table (the BIOS data area's COM table), the detection screen that
// logs in UARTs found at the standard addresses, the log-in menu, and the
// port and speed menus whose choice becomes current_port and current_baud.
#pragma once
#include <cstdint>

#include "diag/serial/driver.h"

namespace diag {

enum class Detect { startup, login };

class PortLogin {
public:
    PortLogin(Windows& windows, SerialDriver& serial) : windows_(windows), serial_(serial) {}

    static constexpr uint16_t COM1_PROBE = 0x3F8, COM2_PROBE = 0x2F8;
    static constexpr int NO_PORT = 18;

    // Present: the entry read as a signed 16-bit number is above 0.
    bool port_present(int n);

    int probe_port(int n, uint16_t base);
    void detect_ports(Detect variant);
    int login_menu();
    int select_port_menu();
    int select_baud_menu();
    int setup_port_and_baud();

    int16_t current_port = 0;
    int16_t current_baud = 0;  // 19200 fits a signed 16-bit value

private:
    Windows& windows_;
    SerialDriver& serial_;
};

}  // namespace diag
