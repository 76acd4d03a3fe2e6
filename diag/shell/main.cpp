/*
 * Runs the program from start to exit: it records the machine state it will change, draws the
 * opening screen, looks for a port, then loops between the menu and the chosen test. setup_status
 * links the parts: zero opens the tests, while another value leads to a notice asking for setup.
 * The normal exit, the exit for want of a port and the Ctrl-Break handler each go through
 * restore_system_state, and any port_close has to come before it because closing masks the port's
 * IRQ.
 */
#include <cstring>

#include "diag/shell/shell.h"

namespace diag {

namespace {
constexpr uint8_t COM_IRQ_BITS = 0x18;  // IRQ3 and IRQ4
const char* const NO_MODEM = "Sorry...but I cant find a modem to use";
}  // namespace

pc::ImageLayout Vandrel::image() const { return pc::ImageLayout{}; }

int Vandrel::main(int argc, char** argv) {
    // Must be read before any port is opened, since port_open unmasks an IRQ. Only the two COM
    // bits are kept.
    saved_com_irq_mask = uint8_t(pic_read_mask() & COM_IRQ_BITS);
    // Vectors 0Bh and 0Ch lie at 4 * 0Bh = 2Ch up to 33h, offset and segment each, which makes
    // four words. com_vector_hooked compares against this copy.
    for (int i = 0; i < 4; ++i) start_irq_vectors[i] = peek(0, uint16_t(0x2C + 2 * i));

    pc::Regs r;
    // DOS function 33h: AL = 0 returns the Ctrl-Break checking state in DL, AL = 1 sets it.
    // Checking is switched off for the run and the old state put back on exit.
    r.ax = 0x3300;
    int86(0x21, r);
    saved_break_state = r.dl;
    r = pc::Regs{};
    r.ax = 0x3301;
    r.dl = 0;
    int86(0x21, r);
    // Interrupt 23h is the one DOS raises on Ctrl-Break. It is taken over before any port is
    // touched, so a break during set-up also gets the clean-up.
    setvect(0x23, bind_isr(ABORT_HANDLER_OFFSET, [this](pc::Regs&) { abort_handler(); },
                           "vandrel abort_handler"));
    break_forget();

    port_was_opened = false;
    if (argc > 1 && (std::strcmp(argv[1], "/B") == 0 || std::strcmp(argv[1], "/b") == 0))
        con().direct_video = false;

    video_setup(WHITE, BLUE);
    clear_normal();
    con().text_colour(WHITE);
    con().text_background(BLACK);
    con().window_clear();
    draw_menu_screen();
    status_line("THE VANDREL 2.2S.........");

    cursor_hide();
    con().window_define(2, 2, 78, 2);
    con().cursor_goto(1, 1);
    colors_normal();
    put_centered("Welcome to the Vandrel");

    full_window();
    con().window_define(1, 4, 80, 24);
    con().text_colour(WHITE);
    con().text_background(BLACK);
    con().window_clear();
    con().cursor_goto(1, 1);

    current_port = 0;
    current_baud = 0;
    detect_ports(Detect::startup);

    setup_status = -1;
    rxq_flush();
    kbd_flush();
    remembered_item = SETUP;
    setup_status = int16_t(preliminary_checks());
    // Finding no port at startup is not fatal: the user goes on to the menu, where Log-in can
    // enter a port by hand. The same result from the Setup item further down ends the program.
    if (setup_status == NO_PORT) {
        put_centered(NO_MODEM);
        con().put_string("\r\n");
        put_centered("Use Login Feature to Manually Log in");
        con().put_string("\r\n");
        put_centered("Returning To Menu");
        key_wait();
    }

    for (;;) {
        int item = main_menu();
        // A redraw request is not an item, so it must not reach remembered_item, which main_menu
        // uses as an index into its table.
        if (item == MENU_REDRAW) continue;
        // Kept so that the menu reopens with the highlight on the item last chosen.
        remembered_item = item;
        if (item == END_PROGRAM) return end_program();
        if (item == SETUP) {
            setup_status = int16_t(preliminary_checks());
            if (setup_status == NO_PORT) {
                con().put_string("\r\n ");
                con().put_string(NO_MODEM);
                // The port table has no present entry, so no port can be
                // open here; closing one that is would only repeat writes.
                if (port_was_opened) port_close();
                restore_system_state();
                return NO_PORT;
            }
            continue;
        }
        run_item(item);
    }
}

void Vandrel::run_item(int item) {
    switch (item) {
    case LOGIN:
        // After a log-in that returns 0 the checks run again, so that setup_status reflects the
        // changed port table. NO_PORT here only shows the message and returns to the menu.
        if (login_menu() == 0) {
            setup_status = int16_t(preliminary_checks());
            if (setup_status == NO_PORT) {
                con().put_string("\r\n ");
                con().put_string(NO_MODEM);
            }
        }
        break;
    case REGS:
        cursor_hide();
        if (setup_status != 0) {
            setup_first_notice();
        } else if (!uart_only_mode) {
            regs_view();
        } else {
            // In UART-only mode the panels are shown once and any key puts the menu screen back.
            screen_save();
            show_register_panels();
            key_wait();
            screen_restore();
        }
        break;
    case CARRIER:
        if (setup_status != 0)
            setup_first_notice();
        else
            carrier_test();
        break;
    case MANUAL:
        if (setup_status != 0) {
            setup_first_notice();
        } else {
            pause(1000);
            cursor_show();
            interactive_mode();
            cursor_hide();
        }
        break;
    default:
        break;
    }
}

// True once any word of the two COM vectors differs from its value at program start, whatever the
// port flags say.
bool Vandrel::com_vector_hooked() {
    for (int i = 0; i < 4; ++i)
        if (peek(0, uint16_t(0x2C + 2 * i)) != start_irq_vectors[i]) return true;
    return false;
}

void Vandrel::restore_system_state() {
    pc::Regs r;
    r.ax = 0x3301;
    r.dl = saved_break_state;
    int86(0x21, r);
    // port_shutdown leaves the port's IRQ masked; whoever used the line
    // before us gets it back as it was.
    uint8_t mask = uint8_t(pic_read_mask());
    // Only a bit that differs from the start is written, and other IRQs are left alone. For
    // example, with 10h saved and 18h now, IRQ4 stays masked and IRQ3 is unmasked.
    for (int irq : {3, 4}) {
        bool was_masked = saved_com_irq_mask & (1 << irq);
        bool is_masked = mask & (1 << irq);
        if (was_masked && !is_masked) pic_mask_irq(irq);
        if (!was_masked && is_masked) pic_unmask_irq(irq);
    }
}

int Vandrel::end_program() {
    // The port is closed first, while its handler is still in memory; restore_system_state then
    // corrects the mask that closing leaves.
    if (port_was_opened) {
        rxq_flush();
        port_close();
    }
    full_window();
    video_setup(WHITE, BLACK);
    con().window_clear();
    con().put_string("\r\n\r\n\r\n");
    restore_system_state();
    con().put_string("\r\n\r\n Thank you for using the Vandrel");
    return 0;
}

// Entered through interrupt 23h at whatever point the break was noticed, so it relies on no step
// of main having finished. It resets the window and colours before printing, cleans up the port,
// and leaves through DOS instead of returning to the interrupted code.
void Vandrel::abort_handler() {
    con().text_colour(WHITE);
    con().text_background(BLACK);
    full_window();
    con().window_clear();
    cursor_show();
    frame_window(7, 10, 69, 20, BLACK, WHITE, 0, " ABORT PROGRAM ", WHITE, BLACK, 0);
    con().put_string("Control Break Key pressed..Aborting Program Run \a\a\r\n");
    con().put_string("-----------------------------------------------\r\n");
    con().put_string("Flushing Buffers.......\r\n");
    rxq_flush();
    con().put_string("Restoring Comm Port and Interrupt Vectors\r\n");
    // A break during the first set-up can come after the port was opened
    // but before that was noted; the handler must not outlive the program.
    if (port_was_opened || com_vector_hooked()) port_close();
    restore_system_state();
    con().put_string("\r\nProgram Aborted..all vectors restored");

    pc::Regs r;
    // DOS function 4Ch ends the program with exit code 0.
    r.ax = 0x4C00;
    int86(0x21, r);
}

}  // namespace diag
