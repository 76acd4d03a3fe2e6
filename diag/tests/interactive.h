// The manual interactive mode: a plain terminal on the selected port. Typed
// keys go to the port as they are, what comes back is shown in rows 2 to 24;
// Alt-C, Alt-R, Alt-H and Alt-X are handled here and never sent.
#pragma once
#include <cstdint>

#include "diag/tests/registers.h"

namespace diag {

class InteractiveMode {
public:
    InteractiveMode(Windows& windows, SerialDriver& serial, RegisterDisplay& registers)
        : windows_(windows), serial_(serial), registers_(registers) {}

    static constexpr uint16_t LEAVE_MODE = 0x00FF;
    // Scan codes of the local keys (with Alt held).
    static constexpr uint8_t SCAN_ALT_C = 0x2E, SCAN_ALT_R = 0x13, SCAN_ALT_H = 0x23,
                             SCAN_ALT_X = 0x2D;
    static constexpr int AT_HELP_LINE_COUNT = 18;

    static const char* const KEY_LINE;
    static const char* const AT_HELP_LINES[AT_HELP_LINE_COUNT];

    // Runs until Alt-X.
    void interactive_mode();
    // Draws the AT command summary box; does not wait.
    void at_command_help();

private:
    // Called only when a key is waiting. LEAVE_MODE, 0 when the key was
    // handled here (or ignored), otherwise the key code whose character was
    // sent.
    uint16_t interactive_key();

    Windows& windows_;
    SerialDriver& serial_;
    RegisterDisplay& registers_;
};

}  // namespace diag
