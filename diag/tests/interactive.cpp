#include "diag/tests/interactive.h"

namespace diag {

const char* const InteractiveMode::KEY_LINE =
    " ALT C = Clear Screen  |   ALT R = Registers  | ALT H = Help  |  ALT X = EXIT";

const char* const InteractiveMode::AT_HELP_LINES[AT_HELP_LINE_COUNT] = {
    "   AT Compatible Commands that you can send to your modem from ",
    "   the manual mode. Use these to construct your own Custom tests",
    "   from the commands listed below. Preface each line with AT    ",
    "  A   Answer the Phone           M0  Speaker Off                  ",
    "  A/  Repeat Last Command        M1  Speaker ON till Carrier      ",
    "  C0  Transmitter OFF            M2  Speaker always ON            ",
    "  C1  Transmitter ON             O   Go on-line from Command Mode ",
    "  DP  Dial Pulse (rotary)        Q0  Send result codes            ",
    "  DT  Dial Touch-Tone            Q1  Result codes not sent        ",
    "  E0  Echo Mode Off              R   Call on Answer Frequency     ",
    "  E1  Echo Mode ON               S?  Read a register value        ",
    "  F0  Half Duplex                S=  Set a register to a value    ",
    "  F1  Full Duplex                V0  Send Digit result codes      ",
    "  H0  On Hook                    V1  Send Word  result codes      ",
    "  H1  Off Hook                   X0  Use Basic Code Set           ",
    "  I0  Modem ID #                 X1-4 Extended Code Sets          ",
    "  I1  ROM Checksum               Z   Reset the modem              ",
    "                    PRESS ANY KEY TO CONTINUE",
};

namespace {
constexpr uint8_t ALT_HELD = 0x08;  // BIOS shift flags
constexpr char DOUBLE_LINE = char(0xCD);
}  // namespace

void InteractiveMode::interactive_mode() {
    pc::Conio& con = windows_.con();
    windows_.status_line(KEY_LINE);

    windows_.colors_normal();
    con.window_define(1, 1, 80, 1);
    con.window_clear();
    con.put_char(DOUBLE_LINE);
    con.put_char(DOUBLE_LINE);
    con.put_string("[ Interactive Mode ]");
    for (int i = 0; i < 57; ++i) con.put_char(DOUBLE_LINE);

    windows_.full_window();
    con.window_define(1, 2, 80, 24);
    windows_.clear_normal();
    con.cursor_goto(1, 1);
    windows_.cursor_show();

    // One received byte and at most one key per pass, so that typing and
    // receiving interleave byte by byte; the keyboard peek is the poll that
    // lets time move on while nothing happens.
    uint16_t result = 0;
    do {
        int c = serial_.rxq_get();
        if (c != -1) con.put_char(char(c));
        // Ctrl-Break acts at once, before its zero key could go out as a byte.
        windows_.break_check();
        result = windows_.bios_key_waiting() ? interactive_key() : 0;
    } while (result != LEAVE_MODE);
}

uint16_t InteractiveMode::interactive_key() {
    uint8_t shift = windows_.bios_shift_flags();
    uint16_t key = windows_.bios_key_take();

    if (!(shift & ALT_HELD)) {
        // A byte the transmitter never takes is dropped.
        serial_.uart_send_byte(uint8_t(key & 0xFF));
        return key;
    }
    switch (uint8_t(key >> 8)) {
    case SCAN_ALT_X:
        return LEAVE_MODE;
    case SCAN_ALT_R:
    case SCAN_ALT_H:
        // The terminal area is the active window here; the save slot keeps
        // it, with its cursor, while the panels or the summary cover it.
        windows_.screen_save();
        windows_.cursor_hide();
        if ((key >> 8) == SCAN_ALT_R)
            registers_.show_register_panels();
        else
            at_command_help();
        windows_.status_line("                PRESS  ANY  KEY  TO  CONTINUE  INTERACTIVE  MODE");
        windows_.key_wait();
        windows_.status_line(KEY_LINE);
        windows_.screen_restore();
        windows_.cursor_show();
        return 0;
    case SCAN_ALT_C:
        windows_.con().window_clear();
        return 0;
    default:
        return 0;
    }
}

void InteractiveMode::at_command_help() {
    pc::Conio& c = windows_.con();
    windows_.full_window();
    windows_.frame_window(4, 4, 76, 23, WHITE, RED, 1, " AT Command Mode Information ", WHITE,
                          BLACK, 0);
    for (int i = 0; i < AT_HELP_LINE_COUNT; ++i) {
        if (i > 0) c.put_string("\r\n");
        c.put_string(AT_HELP_LINES[i]);
    }
}

}  // namespace diag
