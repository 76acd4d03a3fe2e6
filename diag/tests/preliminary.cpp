// The set-up run and the modem command processor tests. Replies are never
// parsed: each check resets the queue, sends, waits a fixed time and looks
// for a text in everything received since the reset.
#include "diag/tests/preliminary.h"

#include <cstdio>

namespace diag {

// The report both command-mode tests end with when no modem answered.
int PreliminaryChecks::command_mode_not_detected() {
    windows_.centered_line("Modem Microprocessor Command Mode Not Detected");
    windows_.centered_line("Software Reset Initiated");
    return -1;
}

namespace {
// BIOS key codes with the scan code in the high byte and the character in the low one; the arrow
// keys have no character, so their low byte is 0.
constexpr uint16_t KEY_UP = 0x4800, KEY_DOWN = 0x5000, KEY_ENTER = 0x1C0D;
}  // namespace

int PreliminaryChecks::modem_at_test() {
    serial_.rxq_reset(SerialDriver::RX_SIZE);
    // The lone carriage return ends a partly entered command line, so that the AT after the pause
    // starts a new one.
    serial_.uart_send_byte(13);
    serial_.pause(2000);
    serial_.modem_send_command("AT");
    serial_.pause(3000);
    if (serial_.rx_text_contains("OK")) {
        windows_.centered_line("Modem Microprocessor Command Bus Active");
        return 0;
    }
    return command_mode_not_detected();
}

int PreliminaryChecks::modem_software_reset() {
    serial_.rxq_reset(SerialDriver::RX_SIZE);
    // The pauses before and after the three plus signs are the guard time a modem needs to take
    // them as the escape to command mode and not as data. ATZ works only once that has happened.
    serial_.pause(2000);
    for (int i = 0; i < 3; ++i) serial_.uart_send_byte('+');
    serial_.pause(2000);
    serial_.modem_send_command("ATZ");
    serial_.pause(5000);
    // A hard reset adds its replies to the same text, so the first "OK"
    // ends the attempts.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The text is checked before each reset, so a modem that answered ATZ gets none. The check
        // in the return statement covers the reply to the third reset.
        if (serial_.rx_text_contains("OK")) break;
        windows_.con().put_format(
            "          No Response...resetting Modem Microprocessor ...attempt #%d\r\n", attempt);
        serial_.modem_hard_reset();
    }
    return serial_.rx_text_contains("OK") ? 0 : -1;
}

int PreliminaryChecks::modem_identify() {
    // Cleared first, so a modem that does not answer, or answers 1200, leaves both flags false.
    modem_is_2400 = false;
    modem_is_fast = false;
    serial_.rxq_reset(SerialDriver::RX_SIZE);
    serial_.uart_send_byte(13);
    serial_.pause(300);
    serial_.modem_send_command("ATI0");
    serial_.pause(3000);
    const char* message = nullptr;
    // The digits may stand anywhere in the reply and the first match wins: "249" contains "24" and
    // counts as 2400, while "124" contains both "12" and "24" and counts as 1200.
    if (serial_.rx_text_contains("12")) {
        message = "Modem ID reports a 1200 bps Modem installed";
    } else if (serial_.rx_text_contains("24")) {
        message = "Modem ID reports a 2400 bps Modem installed";
        modem_is_2400 = true;
    } else if (serial_.rx_text_contains("96")) {
        message = "Modem reports a 9600 bps Modem installed";
        modem_is_fast = true;
    } else if (serial_.rx_text_contains("144")) {
        message = "Modem reports a 9600 /1440 bps Modem installed";
        modem_is_fast = true;
    }
    if (message) {
        windows_.centered_line(message);
        return 0;
    }
    return command_mode_not_detected();
}

// Both conditions are needed: a 9600 modem on a port set to 2400 still gets the ordinary commands.
// The carrier test uses the same answer to choose its command strings.
bool PreliminaryChecks::fast_commands() const { return modem_is_fast && login_.current_baud >= 4800; }

int PreliminaryChecks::modem_identify_and_setup() {
    // The result is not used, so a modem that could not be identified is still sent the set-up
    // command. The call has to come first, because fast_commands depends on the flag it sets.
    modem_identify();
    // Drops the reply to ATI0, so that an "OK" found below can only have come after this point.
    serial_.rxq_reset(SerialDriver::RX_SIZE);
    if (fast_commands())
        serial_.modem_send_command("AT E1 F1 Q0 V1 X1 S2=43 &M0");
    else
        serial_.modem_send_command("AT E1 F1 Q0 V1 X1 S2=43");
    serial_.pause(4000);
    if (serial_.rx_text_contains("OK")) {
        windows_.centered_line("Modem Microprocessor Accepts Setup Commands");
        return 0;
    }
    windows_.con().put_string("\r\n");
    windows_.centered_line("Modem Microprocessor Did Not Accept Setup Commands");
    return -1;
}

int PreliminaryChecks::preliminary_checks() {
    // Set before the first early return, so leaving at the port choice or the menu entry keeps the
    // tests away from modem commands. For the modem option, modem_tests makes the final decision.
    uart_only_mode = true;
    setup_screen();
    if (login_.setup_port_and_baud() == PortLogin::NO_PORT) {
        windows_.colors_normal();
        return PortLogin::NO_PORT;
    }
    Option option = option_box();
    if (option == BACK_TO_MENU) return -1;
    uart_only_mode = option == TEST_UART;

    port_setup();
    if (uart_defective()) {
        port_was_opened = true;
        return -1;
    }
    serial_.rx_service_once();

    if (uart_only_mode)
        windows_.centered_title("Testing UART Hardware Only");
    else
        modem_tests();
    register_view(modem_status_check());

    windows_.screen_restore();
    windows_.cursor_show();
    port_was_opened = true;
    // Modem replies left over from the checks would otherwise be the first bytes the next reader
    // of the queue gets.
    serial_.rxq_flush();
    return 0;
}

void PreliminaryChecks::setup_screen() {
    pc::Conio& c = windows_.con();
    serial_.rxq_reset(SerialDriver::RX_SIZE);
    windows_.status_line("THE VANDREL 2.2S.........");
    windows_.cursor_hide();
    windows_.work_area_clear();
    c.cursor_goto(1, 1);
    windows_.screen_save();
}

PreliminaryChecks::Option PreliminaryChecks::option_box() {
    pc::Conio& c = windows_.con();
    windows_.frame_window(21, 12, 59, 16, windows_.normal_fg, windows_.normal_bg, 0,
                          " Select an Option ", WHITE, BLACK, 0);
    char first_entry[64];
    std::snprintf(first_entry, sizeof first_entry, " Test Modem / Port %d to %d BPS   ",
                  login_.current_port, login_.current_baud);
    // The row number is converted straight to an Option on Enter, so the order of these entries
    // has to match the values of that enumeration.
    const char* entries[3] = {first_entry, " Test the UART Hardware Only       ",
                              " Don't set up modem, return to Menu "};
    auto draw = [&](int row, bool highlighted) {
        c.cursor_goto(1, row);
        if (highlighted) windows_.colors_inverse(); else windows_.colors_normal();
        c.put_string(entries[row - 1]);
    };
    for (int row = 1; row <= 3; ++row) draw(row, row == 1);
    int option = 1;
    for (;;) {
        uint16_t key = windows_.key_wait_bios();
        if (key == KEY_UP || key == KEY_DOWN) {
            draw(option, false);
            // Both directions wrap around. Down from 3 gives 3 % 3 + 1 = 1; up from 1 gives 2 % 3
            // + 1 = 3, and up from 2 gives 3 % 3 + 1 = 1.
            option = key == KEY_DOWN ? option % 3 + 1 : (option + 1) % 3 + 1;
            draw(option, true);
        } else if (key == KEY_ENTER) {
            return Option(option);
        }
    }
}

void PreliminaryChecks::port_setup() {
    pc::Conio& c = windows_.con();
    c.put_string("\r\n");
    windows_.screen_restore();
    // The old port is closed before port_base is replaced further down, while the driver still
    // holds that port's address.
    if (port_was_opened) serial_.port_close();
    c.put_string("\r\n");
    windows_.centered_title("Preliminary Diagnostic Checks of Hardware", "\r\n\r\n");
    // Keeps the screen with the new title, so that the restore after port_open returns to it from
    // the status row.
    windows_.screen_save();

    // The status line, by hand.
    windows_.status_row_clear();
    c.cursor_goto(1, 1);
    c.put_string("            ");
    serial_.port_base = serial_.com_table(login_.current_port);
    c.put_format("Setting Port %d , Port address %X to baud rate %d", login_.current_port,
                 serial_.port_base, login_.current_baud);

    serial_.port_open(unsigned(login_.current_baud), login_.current_port);
    windows_.screen_restore();
}

bool PreliminaryChecks::uart_defective() {
    // Bits 3 to 7 of IIR are never set on an 8250: nothing answers here.
    if (serial_.uart_read_iir() <= 7) return false;
    pc::Conio& c = windows_.con();
    c.put_char('\a');
    c.put_string("\r\n");
    windows_.put_centered("WARNING...This COMM PORT is MODEM STATUS REGISTER IS DEFECTIVE");
    serial_.port_close();
    c.put_string("\r\n");
    windows_.put_centered("PRESS ANY KEY TO RESTART TESTING");
    windows_.key_wait();
    return true;
}

void PreliminaryChecks::hardware_reset() {
    windows_.centered_line("Trying a Hardware reset of the Modem Microprocessor");
    serial_.modem_dtr_cycle();
    serial_.modem_hard_reset();
}

void PreliminaryChecks::modem_tests() {
    pc::Conio& c = windows_.con();
    windows_.centered_title("Testing Modem Microprocessor");
    // The tests escalate: the software reset runs only if the plain AT got no answer, and the
    // hardware reset only if that failed too.
    if (modem_at_test() == -1 && modem_software_reset() == -1) {
        c.put_string("\r\n\r\n");
        hardware_reset();
    }
    if (modem_identify_and_setup() == -1) hardware_reset();
    // Looks through all text since the queue reset in modem_identify_and_setup. An "OK" that
    // arrives only after the hardware reset above therefore still counts as a modem on-line.
    if (serial_.rx_text_contains("OK")) {
        c.put_string("\r\n\r\n");
        windows_.put_centered("Modem Microprocessor ON-LINE");
        uart_only_mode = false;
    } else {
        c.put_char('\a');
        c.put_string("\r\n\r\n");
        windows_.put_centered("WARNING...This unit does not have a Compatible Modem attached");
        uart_only_mode = true;
    }
}

PreliminaryChecks::StatusResult PreliminaryChecks::modem_status_check() {
    pc::Conio& c = windows_.con();
    // Zero means that none of the four modem lines is active and none has changed since the last
    // read.
    if (serial_.uart_read_msr() == 0) {
        c.put_char('\a');
        c.put_string("\r\n\r\n");
        windows_.put_centered("WARNING...The Modem Device appears to be off or not connected");
        return {true, -1};
    }
    c.put_string("\r\n\r\n");
    windows_.centered_line("Modem - UART Status appears correct");
    // On the first run the answer is fixed as a space, so register_view shows the registers
    // without asking. Later runs leave the choice to the user.
    if (!port_was_opened) {
        windows_.put_centered("Press any key to continue");
        windows_.key_wait();
        port_was_opened = true;
        return {false, ' '};
    }
    windows_.put_centered("To View Registers press Spacebar..any other key returns");
    int answer = windows_.key_wait();
    serial_.uart_read_lsr();
    if (answer != ' ') {
        c.put_string("\r\n");
        windows_.put_centered("Use the REGS function from the main menu to see status");
        serial_.pause(1000);
        c.put_string("\r\n");
        windows_.put_centered("Returning to Main Menu....");
        serial_.pause(500);
    }
    return {false, answer};
}

void PreliminaryChecks::register_view(const StatusResult& status) {
    // A space without a fault leads to regs_view when a modem is in use and to register_check in
    // UART-only mode. A fault leads to register_check in both modes, and another key shows
    // nothing.
    if (!uart_only_mode && !status.fault && status.answer == ' ')
        registers_.regs_view();
    else if (status.fault || status.answer == ' ')
        registers_.register_check();
}

}  // namespace diag
