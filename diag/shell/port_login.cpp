// The port table lives in the BIOS data area; logging a port in means
// writing its base address there, where it stays after the program ends.
#include "diag/shell/port_login.h"

namespace diag {

namespace {
// The high byte is the BIOS scan code and the low byte the ASCII code: Enter is 1Ch with 0Dh,
// while the arrows have no ASCII code and carry 0.
constexpr uint16_t KEY_UP = 0x4800, KEY_DOWN = 0x5000, KEY_ENTER = 0x1C0D, KEY_ESC = 0x011B;

constexpr const char* LOGIN_ENTRIES[3] = {" Let me Auto Detect COMM Ports", "",
                                          "      Return To Main Menu     "};
constexpr const char* PORT_LABELS[4] = {" Use COMM 1 ", " Use COMM 2 ", " Use COMM 3 ",
                                        " Use COMM 4 "};
constexpr int SPEEDS[6] = {300, 1200, 2400, 4800, 9600, 19200};
}  // namespace

// Read as signed, 03F8h is 1016 and present, while 0 and values from 8000h up count as absent.
bool PortLogin::port_present(int n) { return int16_t(com_table(n)) > 0; }

int PortLogin::probe_port(int n, uint16_t base) {
    // The entry must be written first, since port_set_baud takes port_base from the table and
    // uart_read_iir then reads at that base. A failed probe puts 0 back, which is what
    // detect_ports found there.
    com_table_set(n, base);
    port_set_baud(300, n);
    // Bits 3 to 7 of IIR are always 0 on an 8250; an empty address reads FFh.
    if (uart_read_iir() > 7) {
        com_table_set(n, 0);
        return -1;
    }
    return 0;
}

// Both variants do the same search and differ in wording and spacing. With a table of 3F8h and 0,
// COMM 1 is listed, 2F8h is probed, and a UART found there makes the count 2.
void PortLogin::detect_ports(Detect variant) {
    pc::Conio& c = con();
    bool login = variant == Detect::login;
    c.window_define(1, 4, 80, 24);
    c.text_colour(WHITE);
    c.text_background(BLACK);
    c.window_clear();

    put_centered(login ? " Auto Port Detection " : " COM1 / COM2 Port Detection ");
    c.put_string("\r\n");
    put_centered(login ? " ------------------- " : " -------------------------- ");
    c.put_string("\r\n");
    c.put_string("\r\n");
    put_centered("   DOS Reports the following active Comm Ports ");
    c.put_string("\r\n");

    int count = 0;
    if (port_present(1)) {
        put_centered("COMM 1   Port ");
        c.put_format("%x\r\n", com_table(1));
        ++count;
    }
    if (port_present(2)) {
        put_centered("COMM 2   Port ");
        c.put_format("%x\r\n", com_table(2));
        ++count;
    }
    if (login) c.put_string("\r\n");

    put_centered("  Searching for other active COMM ports");
    c.put_string("\r\n");
    // Just an empty entry is probed, so a base logged in earlier is not overwritten.
    if (com_table(1) == 0) {
        if (probe_port(1, COM1_PROBE) == -1) {
            put_centered("Comm 1 Not Found ");
        } else {
            put_centered("Auto-logged COMM 1   Port ");
            c.put_format("%x", com_table(1));
            ++count;
        }
        c.put_string("\r\n");
    }
    if (com_table(2) == 0) {
        if (probe_port(2, COM2_PROBE) == -1) {
            put_centered("Comm 2 Not Found ");
        } else {
            put_centered("Auto-logged COMM 2   Port ");
            c.put_format("%x", com_table(2));
            ++count;
        }
        c.put_string("\r\n");
    }

    c.put_string("\r\n");
    put_centered(" Total Comm ports  =");
    c.put_format("%d", count);
    c.put_string("\r\n");
    put_centered(login ? "PRESS ANY KEY TO CONTINUE" : "PRESS ANY KEY TO START TESTING");
    key_wait();
    // No screen is saved in this method; the restore relies on an earlier screen_save, such as the
    // one that ends draw_menu_screen.
    screen_restore();
}

int PortLogin::login_menu() {
    pc::Conio& c = con();
    full_window();
    c.window_define(1, 4, 80, 24);
    c.text_colour(WHITE);
    c.text_background(BLACK);
    c.window_clear();
    cursor_hide();
    frame_window(1, 4, 34, 8, WHITE, BLUE, 1, " Comm Port Login ", WHITE, BLACK, 1);

    auto draw = [&](int row, bool highlighted) {
        c.cursor_goto(1, row);
        if (highlighted) colors_inverse(); else colors_normal();
        c.put_string(LOGIN_ENTRIES[row - 1]);
    };
    int row = 1;
    draw(1, true);
    draw(3, false);
    for (;;) {
        uint16_t key = key_wait_bios();
        if (key == KEY_UP || key == KEY_DOWN) {
            draw(row, false);
            row = row == 1 ? 3 : 1;
            draw(row, true);
        } else if (key == KEY_ESC) {
            // Escape counts as choosing the return entry in row 3, so the code after the loop has
            // a single test to make.
            row = 3;
            c.cursor_goto(1, 3);
            break;
        } else if (key == KEY_ENTER) {
            break;
        }
    }
    colors_normal();
    if (row == 1) {
        detect_ports(Detect::login);
        put_centered("You Must Now set up your desired Comm Port");
        c.put_string("\r\n");
        put_centered("Press any key to continue");
        key_wait();
        return 0;
    }
    screen_restore();
    return -1;
}

int PortLogin::select_port_menu() {
    bool offered[5] = {};
    int first = 0;
    // Counting down leaves first at the lowest port present: with ports 2 and 4 it becomes 4, then
    // 2. Index 0 of offered is unused, so that port numbers index it directly.
    for (int n = 4; n >= 1; --n)
        if ((offered[n] = port_present(n))) first = n;
    if (first == 0) return NO_PORT;

    pc::Conio& c = con();
    full_window();
    frame_window(20, 4, 34, 10, WHITE, BLUE, 1, " Ports ", WHITE, BLACK, 0);
    auto draw = [&](int row, bool highlighted) {
        c.cursor_goto(1, row);
        if (highlighted) colors_inverse(); else colors_normal();
        c.put_string(offered[row] ? PORT_LABELS[row - 1] : "            ");
    };
    for (int row = 1; row <= 4; ++row) draw(row, false);
    int row = first;
    draw(row, true);
    for (;;) {
        uint16_t key = key_wait_bios();
        int step = key == KEY_DOWN ? 1 : key == KEY_UP ? -1 : 0;
        if (step != 0) {
            int next = row;
            do {
                // Adding 4 keeps the remainder from going negative: up from row 1 gives (0 - 1 +
                // 4) % 4 + 1 = 4. The search ends because the current row is itself offered; with
                // a single port it comes straight back to it.
                next = (next - 1 + step + 4) % 4 + 1;
            } while (!offered[next]);
            if (next != row) {
                draw(row, false);
                row = next;
                draw(row, true);
            }
        } else if (key == KEY_ENTER) {
            break;
        }
    }
    colors_normal();
    current_port = int16_t(row);
    return 0;
}

int PortLogin::select_baud_menu() {
    pc::Conio& c = con();
    full_window();
    frame_window(46, 4, 59, 11, WHITE, BLUE, 1, " Baud ", WHITE, BLACK, 0);
    auto draw = [&](int row, bool highlighted) {
        c.cursor_goto(1, row);
        if (highlighted) colors_inverse(); else colors_normal();
        c.put_format("%6d BPS ", SPEEDS[row - 1]);
    };
    for (int row = 1; row <= 6; ++row) draw(row, false);
    int row = 1;
    draw(row, true);
    for (;;) {
        uint16_t key = key_wait_bios();
        if (key == KEY_DOWN || key == KEY_UP) {
            draw(row, false);
            // Rows count from 1, so adding 4 before the remainder steps back by one: row 3 gives 7
            // % 6 + 1 = 2, and row 1 wraps to 5 % 6 + 1 = 6.
            row = key == KEY_DOWN ? row % 6 + 1 : (row + 4) % 6 + 1;
            draw(row, true);
        } else if (key == KEY_ENTER) {
            break;
        }
    }
    colors_normal();
    current_baud = int16_t(SPEEDS[row - 1]);
    return 0;
}

// Without a port the speed menu is skipped and both choices keep their earlier values. The flush
// drops keys typed ahead, which could otherwise answer the next prompt.
int PortLogin::setup_port_and_baud() {
    if (select_port_menu() == NO_PORT) return NO_PORT;
    select_baud_menu();
    kbd_flush();
    return 0;
}

}  // namespace diag
