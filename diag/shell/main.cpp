/*
 * Runs the program from start to exit: the state found at start is noted first, then the screen is
 * drawn, ports are detected and the preliminary checks run, and after that a loop shows the menu
 * and runs the chosen item. setup_status links these steps: 0 opens the tests, while another value
 * makes run_item show the set-up notice instead. On each way out an open port is closed before
 * restore_system_state, because closing masks the port's IRQ and the restore must have the last
 * word.
 */
#include <cstring>

#include "diag/shell/shell.h"

namespace diag {

namespace {
constexpr uint8_t COM_IRQ_BITS = 0x18;  // IRQ3 and IRQ4
const char* const NO_MODEM = "Sorry...but I cant find a modem to use";

void no_modem_say(pc::Conio& c) {
    c.put_string("\r\n ");
    c.put_string(NO_MODEM);
}
}  // namespace

pc::ImageLayout Vandrel::image() const { return pc::ImageLayout{}; }

int Vandrel::main(int argc, char** argv) {
    // Has to come before port detection and opening: com_vector_hooked and restore_system_state
    // compare against the values noted here.
    system_state_save();
    setup.port_was_opened = false;
    // Just the first argument is examined, so the switch has no effect in a later position.
    if (argc > 1 && (std::strcmp(argv[1], "/B") == 0 || std::strcmp(argv[1], "/b") == 0))
        windows.con().direct_video = false;
    start_screen();

    login.current_port = 0;
    login.current_baud = 0;
    login.detect_ports(Detect::startup);

    setup_status = -1;
    serial.rxq_flush();
    windows.kbd_flush();
    remembered_item = SETUP;
    setup_status = int16_t(setup.preliminary_checks());
    // Without a port the menu still starts, so that the user can log one in; the same result from
    // the Setup item ends the program.
    if (setup_status == PortLogin::NO_PORT) {
        windows.centered_line(NO_MODEM);
        windows.centered_line("Use Login Feature to Manually Log in");
        windows.put_centered("Returning To Menu");
        windows.key_wait();
    }

    for (;;) {
        int item = main_menu();
        // The redraw code is negative and must not reach remembered_item, which main_menu uses as
        // an index into MENU_ITEMS.
        if (item == MENU_REDRAW) continue;
        remembered_item = item;
        if (item == END_PROGRAM) return end_program();
        if (item == SETUP) {
            setup_status = int16_t(setup.preliminary_checks());
            if (setup_status == PortLogin::NO_PORT) {
                no_modem_say(windows.con());
                // The port table has no present entry, so no port can be
                // open here; closing one that is would only repeat writes.
                if (setup.port_was_opened) serial.port_close();
                restore_system_state();
                return PortLogin::NO_PORT;
            }
            continue;
        }
        run_item(item);
    }
}

void Vandrel::system_state_save() {
    saved_com_irq_mask = uint8_t(serial.pic_read_mask() & COM_IRQ_BITS);
    // A vector takes four bytes, so 0Bh starts at 0Bh * 4 = 2Ch; the four words are offset and
    // segment of 0Bh, then of 0Ch.
    for (int i = 0; i < 4; ++i) start_irq_vectors[i] = peek(0, uint16_t(0x2C + 2 * i));

    saved_break_state = break_check_get();
    break_check_set(0);
    setvect(0x23, bind_isr(ABORT_HANDLER_OFFSET, [this](pc::Regs&) { abort_handler(); },
                           "vandrel abort_handler"));
    windows.break_forget();
}

void Vandrel::start_screen() {
    pc::Conio& c = windows.con();
    windows.video_setup(WHITE, BLUE);
    windows.clear_normal();
    c.text_colour(WHITE);
    c.text_background(BLACK);
    c.window_clear();
    draw_menu_screen();
    windows.status_line("THE VANDREL 2.2S.........");

    windows.cursor_hide();
    c.window_define(2, 2, 78, 2);
    c.cursor_goto(1, 1);
    windows.colors_normal();
    windows.put_centered("Welcome to the Vandrel");

    windows.full_window();
    windows.work_area_clear();
    c.cursor_goto(1, 1);
}

void Vandrel::run_item(int item) {
    switch (item) {
    case LOGIN:
        // login_menu gives 0 after a detection run, which may have changed the port table, so the
        // checks are repeated; -1 leaves setup_status as it was. If there is still no port,
        // NO_PORT in setup_status keeps the tests locked.
        if (login.login_menu() == 0) {
            setup_status = int16_t(setup.preliminary_checks());
            if (setup_status == PortLogin::NO_PORT) {
                no_modem_say(windows.con());
            }
        }
        break;
    case REGS:
        windows.cursor_hide();
        if (setup_status != 0) {
            setup_first_notice();
        } else if (!setup.uart_only_mode) {
            registers.regs_view();
        } else {
            windows.screen_save();
            registers.show_register_panels();
            windows.key_wait();
            windows.screen_restore();
        }
        break;
    case CARRIER:
        if (setup_status != 0)
            setup_first_notice();
        else
            carrier.carrier_test();
        break;
    case MANUAL:
        if (setup_status != 0) {
            setup_first_notice();
        } else {
            serial.pause(1000);
            windows.cursor_show();
            manual.interactive_mode();
            windows.cursor_hide();
        }
        break;
    default:
        break;
    }
}

bool Vandrel::com_vector_hooked() {
    for (int i = 0; i < 4; ++i)
        if (peek(0, uint16_t(0x2C + 2 * i)) != start_irq_vectors[i]) return true;
    return false;
}

void Vandrel::restore_system_state() {
    break_check_set(saved_break_state);
    // port_shutdown leaves the port's IRQ masked; whoever used the line
    // before us gets it back as it was.
    uint8_t mask = uint8_t(serial.pic_read_mask());
    // With 10h saved and both bits now set, IRQ3 is unmasked and IRQ4 is left alone. Mask bits of
    // other IRQs are not compared, so changes made to them meanwhile stay.
    for (int irq : {3, 4}) {
        bool was_masked = saved_com_irq_mask & (1 << irq);
        bool is_masked = mask & (1 << irq);
        if (was_masked && !is_masked) serial.pic_mask_irq(irq);
        if (!was_masked && is_masked) serial.pic_unmask_irq(irq);
    }
}

int Vandrel::end_program() {
    pc::Conio& c = windows.con();
    if (setup.port_was_opened) {
        serial.rxq_flush();
        serial.port_close();
    }
    windows.full_window();
    windows.video_setup(WHITE, BLACK);
    c.window_clear();
    c.put_string("\r\n\r\n\r\n");
    restore_system_state();
    c.put_string("\r\n\r\n Thank you for using the Vandrel");
    return 0;
}

void Vandrel::abort_handler() {
    pc::Conio& c = windows.con();
    c.text_colour(WHITE);
    c.text_background(BLACK);
    windows.full_window();
    c.window_clear();
    windows.cursor_show();
    windows.frame_window(7, 10, 69, 20, BLACK, WHITE, 0, " ABORT PROGRAM ", WHITE, BLACK, 0);
    c.put_string("Control Break Key pressed..Aborting Program Run \a\a\r\n");
    c.put_string("-----------------------------------------------\r\n");
    c.put_string("Flushing Buffers.......\r\n");
    serial.rxq_flush();
    c.put_string("Restoring Comm Port and Interrupt Vectors\r\n");
    // A break during the first set-up can come after the port was opened
    // but before that was noted; the handler must not outlive the program.
    if (setup.port_was_opened || com_vector_hooked()) serial.port_close();
    restore_system_state();
    c.put_string("\r\nProgram Aborted..all vectors restored");

    // Function 4Ch ends the process with exit code 0, so control does not go back to the
    // interrupted code, whose port and screen are already gone.
    pc::Regs r;
    r.ax = 0x4C00;
    int86(0x21, r);
}

}  // namespace diag
