// The set-up run and the modem command processor tests. Replies are never
// parsed: each check resets the queue, sends, waits a fixed time and looks
// for a text in everything received since the reset.
#include "diag/tests/preliminary.h"

#include <cstdio>

namespace diag {

// A centred line of the set-up run's report, and the line break after it.
void PreliminaryChecks::centered_line(const char* text) {
    put_centered(text);
    con().put_string("\r\n");
}

// The report both command-mode tests end with when no modem answered.
int PreliminaryChecks::command_mode_not_detected() {
    centered_line("Modem Microprocessor Command Mode Not Detected");
    centered_line("Software Reset Initiated");
    return -1;
}

namespace {
constexpr uint16_t KEY_UP = 0x4800, KEY_DOWN = 0x5000, KEY_ENTER = 0x1C0D;
}  // namespace

int PreliminaryChecks::modem_at_test() {
    rxq_reset(RX_SIZE);
    uart_send_byte(13);
    pause(2000);
    modem_send_command("AT");
    pause(3000);
    if (rx_text_contains("OK")) {
        centered_line("Modem Microprocessor Command Bus Active");
        return 0;
    }
    return command_mode_not_detected();
}

int PreliminaryChecks::modem_software_reset() {
    rxq_reset(RX_SIZE);
    pause(2000);
    for (int i = 0; i < 3; ++i) uart_send_byte('+');
    pause(2000);
    modem_send_command("ATZ");
    pause(5000);
    // A hard reset adds its replies to the same text, so the first "OK"
    // ends the attempts.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (rx_text_contains("OK")) break;
        con().put_format(
            "          No Response...resetting Modem Microprocessor ...attempt #%d\r\n", attempt);
        modem_hard_reset();
    }
    return rx_text_contains("OK") ? 0 : -1;
}

int PreliminaryChecks::modem_identify() {
    modem_is_2400 = false;
    modem_is_fast = false;
    rxq_reset(RX_SIZE);
    uart_send_byte(13);
    pause(300);
    modem_send_command("ATI0");
    pause(3000);
    const char* message = nullptr;
    if (rx_text_contains("12")) {
        message = "Modem ID reports a 1200 bps Modem installed";
    } else if (rx_text_contains("24")) {
        message = "Modem ID reports a 2400 bps Modem installed";
        modem_is_2400 = true;
    } else if (rx_text_contains("96")) {
        message = "Modem reports a 9600 bps Modem installed";
        modem_is_fast = true;
    } else if (rx_text_contains("144")) {
        message = "Modem reports a 9600 /1440 bps Modem installed";
        modem_is_fast = true;
    }
    if (message) {
        centered_line(message);
        return 0;
    }
    return command_mode_not_detected();
}

int PreliminaryChecks::modem_identify_and_setup() {
    modem_identify();
    rxq_reset(RX_SIZE);
    if (modem_is_fast && current_baud >= 4800)
        modem_send_command("AT E1 F1 Q0 V1 X1 S2=43 &M0");
    else
        modem_send_command("AT E1 F1 Q0 V1 X1 S2=43");
    pause(4000);
    if (rx_text_contains("OK")) {
        centered_line("Modem Microprocessor Accepts Setup Commands");
        return 0;
    }
    con().put_string("\r\n");
    centered_line("Modem Microprocessor Did Not Accept Setup Commands");
    return -1;
}

int PreliminaryChecks::preliminary_checks() {
    pc::Conio& c = con();
    uart_only_mode = true;
    bool status_fault = true;
    int answer = -1;  // no key answer yet

    rxq_reset(RX_SIZE);
    status_line("THE VANDREL 2.2S.........");
    cursor_hide();
    c.window_define(1, 4, 80, 24);
    c.text_colour(WHITE);
    c.text_background(BLACK);
    c.window_clear();
    c.cursor_goto(1, 1);
    screen_save();

    if (setup_port_and_baud() == NO_PORT) {
        colors_normal();
        return NO_PORT;
    }

    // The option box.
    frame_window(21, 12, 59, 16, normal_fg, normal_bg, 0, " Select an Option ", WHITE, BLACK, 0);
    char first_entry[64];
    std::snprintf(first_entry, sizeof first_entry, " Test Modem / Port %d to %d BPS   ",
                  current_port, current_baud);
    const char* entries[3] = {first_entry, " Test the UART Hardware Only       ",
                              " Don't set up modem, return to Menu "};
    auto draw = [&](int row, bool highlighted) {
        c.cursor_goto(1, row);
        if (highlighted) colors_inverse(); else colors_normal();
        c.put_string(entries[row - 1]);
    };
    for (int row = 1; row <= 3; ++row) draw(row, row == 1);
    int option = 1;
    for (;;) {
        uint16_t key = key_wait_bios();
        if (key == KEY_UP || key == KEY_DOWN) {
            draw(option, false);
            option = key == KEY_DOWN ? option % 3 + 1 : (option + 1) % 3 + 1;
            draw(option, true);
        } else if (key == KEY_ENTER) {
            break;
        }
    }
    if (option == 3) return -1;
    uart_only_mode = option == 2;

    c.put_string("\r\n");
    screen_restore();
    if (port_was_opened) port_close();
    c.put_string("\r\n");
    put_centered("Preliminary Diagnostic Checks of Hardware");
    c.put_string("\r\n");
    put_centered("-----------------------------------------");
    c.put_string("\r\n\r\n");
    screen_save();

    // The status line, by hand.
    c.window_define(1, 25, 80, 25);
    colors_inverse();
    c.cursor_goto(1, 1);
    c.window_clear();
    c.put_string("            ");
    port_base = com_table(current_port);
    c.put_format("Setting Port %d , Port address %X to baud rate %d", current_port, port_base,
                 current_baud);

    port_open(unsigned(current_baud), current_port);
    screen_restore();

    // Bits 3 to 7 of IIR are never set on an 8250: nothing answers here.
    if (uart_read_iir() > 7) {
        c.put_char('\a');
        c.put_string("\r\n");
        put_centered("WARNING...This COMM PORT is MODEM STATUS REGISTER IS DEFECTIVE");
        port_close();
        c.put_string("\r\n");
        put_centered("PRESS ANY KEY TO RESTART TESTING");
        key_wait();
        port_was_opened = true;
        return -1;
    }
    rx_service_once();

    if (uart_only_mode) {
        put_centered("Testing UART Hardware Only");
        c.put_string("\r\n");
        put_centered("--------------------------");
        c.put_string("\r\n");
    } else {
        put_centered("Testing Modem Microprocessor");
        c.put_string("\r\n");
        put_centered("----------------------------");
        c.put_string("\r\n");
        if (modem_at_test() == -1 && modem_software_reset() == -1) {
            c.put_string("\r\n\r\n");
            put_centered("Trying a Hardware reset of the Modem Microprocessor");
            c.put_string("\r\n");
            modem_dtr_cycle();
            modem_hard_reset();
        }
        if (modem_identify_and_setup() == -1) {
            put_centered("Trying a Hardware reset of the Modem Microprocessor");
            c.put_string("\r\n");
            modem_dtr_cycle();
            modem_hard_reset();
        }
        if (rx_text_contains("OK")) {
            c.put_string("\r\n\r\n");
            put_centered("Modem Microprocessor ON-LINE");
            uart_only_mode = false;
        } else {
            c.put_char('\a');
            c.put_string("\r\n\r\n");
            put_centered("WARNING...This unit does not have a Compatible Modem attached");
            uart_only_mode = true;
        }
    }

    if (uart_read_msr() == 0) {
        c.put_char('\a');
        c.put_string("\r\n\r\n");
        put_centered("WARNING...The Modem Device appears to be off or not connected");
    } else {
        c.put_string("\r\n\r\n");
        put_centered("Modem - UART Status appears correct");
        c.put_string("\r\n");
        status_fault = false;
        if (!port_was_opened) {
            put_centered("Press any key to continue");
            key_wait();
            answer = ' ';
            port_was_opened = true;
        } else {
            put_centered("To View Registers press Spacebar..any other key returns");
            answer = key_wait();
            uart_read_lsr();
            if (answer != ' ') {
                c.put_string("\r\n");
                put_centered("Use the REGS function from the main menu to see status");
                pause(1000);
                c.put_string("\r\n");
                put_centered("Returning to Main Menu....");
                pause(500);
            }
        }
    }

    if (!uart_only_mode && !status_fault && answer == ' ')
        regs_view();
    else if (status_fault || answer == ' ')
        register_check();

    screen_restore();
    cursor_show();
    port_was_opened = true;
    rxq_flush();
    return 0;
}

}  // namespace diag
