/*
 * Draws the framed menu bar and turns keystrokes into an item number for the main loop. main_menu
 * paints the screen, highlights remembered_item and repeats menu_key until it gets an item or a
 * redraw request. The highlighted item has no variable of its own: draw_menu_items parks the
 * hidden cursor in its column and item_at_cursor reads it back, so the bar's window must be active
 * when a key is handled. help_state tells whether the help box is up: 0 for shown, -1 for not.
 */
#include "diag/shell/shell.h"

namespace diag {

// Entries follow the order of Item, since an index here is returned as the item itself. Columns
// must differ, as item_at_cursor and show_help_box look entries up by column.
const Vandrel::MenuItem Vandrel::MENU_ITEMS[ITEM_COUNT] = {
    {1, "Log-in",
     "                    Log-in COMM Ports \r\n                   ------------------ \r\n The "
     "ROM-BIOS only looks for COMM ports 1 and 2. Use this\r\n section to manually log-in a "
     "COMM port that cannot be\r\n detected by DOS. Entries are also good after you quit"},
    {10, "Regs",
     "                UART Register Diagnostics\r\n                "
     "-------------------------\r\n This test section can be used to check the contents\r\n "
     "of an 8250 UART and the 8259 Interrupt Controller mask\r\n rgister. White = Active, Gray "
     "= Not Active         "},
    {20, "Carrier",
     "                   Carrier Mode Tests \r\n                   ------------------ \r\n This "
     "tests runs a Smartmodem in an test of the Carrier \r\n Orignate and Answer frequencies. A "
     "Smartmodem or a modem\r\n with Manual Carrier selection is required"},
    {40, "Manual",
     "                 Manual Interactive Tests \r\n                 ------------------------- "
     "\r\n This test is designed to check out the command channels\r\n and user interface to a "
     "Smartmodem. You can also use it\r\n with an RS-232 loop or to send your own commands."},
    {50, "Setup",
     "                   Setup  Diagnostics\r\n                -------------------------\r\n Use "
     "this test section to return to the setup mode to\r\n change a Port assigment or a Baud "
     "Rate to a new value.\r\n Only Logged-in Comm ports can be accessed."},
    {60, "End Program",
     "                     Exit Program\r\n                     -------------\r\n Quit the "
     "program, all vectors and interrupt tables\r\n are restored.\r\n                          "
     "                   "},
};

namespace {
constexpr char BOX_TL = char(0xDA), BOX_TR = char(0xBF), BOX_BL = char(0xC0),
               BOX_BR = char(0xD9), BOX_H = char(0xC4), BOX_V = char(0xB3);
}

void Vandrel::draw_menu_screen() {
    pc::Conio& c = windows.con();
    windows.video_setup(WHITE, BLACK);
    windows.clear_normal();
    c.cursor_goto(1, 1);

    windows.full_window();
    windows.status_line(" Select the desired function using arrow keys..Press Return to Continue");
    windows.full_window();

    c.window_define(2, 2, 78, 2);
    windows.normal_bg = BLUE;
    windows.clear_normal();
    windows.normal_bg = BLACK;
    windows.full_window();
    c.text_colour(WHITE);
    c.text_background(BLACK);

    c.cursor_goto(1, 1);
    c.put_char(BOX_TL);
    // The corner and 29 dashes fill columns 1 to 30 and the 13-character title 31 to 43; the loop
    // after it goes on to 78, leaving 79 for the right corner.
    for (int i = 0; i < 29; ++i) c.put_char(BOX_H);
    c.put_string(" The Vandrel ");
    while (c.cursor_x() <= 78) c.put_char(BOX_H);
    c.put_char(BOX_TR);
    c.cursor_goto(1, 2);
    c.put_char(BOX_V);
    c.cursor_goto(79, 2);
    c.put_char(BOX_V);
    c.cursor_goto(1, 3);
    c.put_char(BOX_BL);
    for (int i = 0; i < 77; ++i) c.put_char(BOX_H);
    c.put_char(BOX_BR);

    // The save slot now holds the empty bar. windows.normal_bg stays blue: the tests
    // draw in white on blue until the next video_setup.
    c.window_define(2, 2, 78, 2);
    windows.normal_bg = BLUE;
    windows.clear_normal();
    c.cursor_goto(1, 1);
    windows.screen_save();
}

void Vandrel::draw_menu_items(int highlight_column) {
    pc::Conio& c = windows.con();
    windows.cursor_hide();
    for (const MenuItem& item : MENU_ITEMS) {
        c.cursor_goto(item.column, 1);
        if (item.column == highlight_column)
            windows.colors_inverse();
        else
            windows.colors_normal();
        c.put_string(item.text);
    }
    c.cursor_goto(highlight_column, 1);
}

int Vandrel::item_at_cursor() {
    const int column = windows.con().cursor_x();
    for (int i = 0; i < ITEM_COUNT; ++i)
        if (MENU_ITEMS[i].column == column) return i;
    // No column matches when the cursor was left elsewhere; the item last chosen then stands in.
    return remembered_item;
}

int Vandrel::menu_key() {
    pc::Conio& c = windows.con();
    uint16_t key = windows.key_wait_bios();
    int item = item_at_cursor();
    switch (key) {
    case KEY_UP:
        windows.screen_save();
        windows.full_window();
        // This area reaches past the help box (10,10 to 70,16) on all sides, so the border is
        // wiped with the text. Setting help_state to -1 makes the next request draw a new frame.
        c.window_define(9, 9, 72, 20);
        c.text_background(BLACK);
        c.window_clear();
        help_state = -1;
        windows.screen_restore();
        return MENU_NONE;
    case KEY_DOWN:
    case KEY_PGDN:
        show_help_box(MENU_ITEMS[item].column);
        help_state = 0;
        return MENU_NONE;
    case KEY_RIGHT:
    case KEY_LEFT: {
        // Both directions wrap round the six items: right from End Program gives (5 + 1) % 6 = 0,
        // left from Log-in gives (0 + 5) % 6 = 5.
        int next = key == KEY_RIGHT ? (item + 1) % ITEM_COUNT : (item + ITEM_COUNT - 1) % ITEM_COUNT;
        draw_menu_items(MENU_ITEMS[next].column);
        if (help_state == 0) show_help_box(MENU_ITEMS[next].column);
        return MENU_NONE;
    }
    case KEY_HASH:
        return MENU_REDRAW;
    case KEY_ENTER:
        return item;
    default:
        return MENU_NONE;
    }
}

// menu_key sets help_state to 0 after the call, because the old value decides here whether the
// frame has to be drawn. The help texts have five lines each, to suit the inner window, rows 11 to
// 15.
void Vandrel::show_help_box(int item_column) {
    pc::Conio& c = windows.con();
    const char* help = "";
    for (const MenuItem& item : MENU_ITEMS)
        if (item.column == item_column) help = item.help;
    windows.screen_save();
    windows.full_window();
    if (help_state == -1) {
        windows.frame_window(10, 10, 70, 16, WHITE, BLUE, 0, " Selection Information", WHITE, BLACK,
                             0);
    } else {
        // The frame is already there: only the text changes.
        c.text_colour(WHITE);
        c.text_background(BLUE);
        c.window_define(11, 11, 69, 15);
        c.cursor_goto(1, 1);
        c.window_clear();
    }
    c.put_string(help);
    windows.screen_restore();
}

int Vandrel::main_menu() {
    draw_menu_screen();
    draw_menu_items(MENU_ITEMS[remembered_item].column);
    // The freshly drawn screen has no help box; a leftover 0 would make show_help_box write its
    // text without a frame.
    help_state = -1;
    int result;
    do {
        result = menu_key();
    } while (result == MENU_NONE);
    windows.cursor_show();
    windows.full_window();
    return result;
}

void Vandrel::setup_first_notice() {
    windows.cursor_hide();
    windows.screen_save();
    windows.full_window();
    windows.con().put_char('\a');
    windows.status_line(" You Must SETUP a COMM PORT first....Press any key to continue ");
    windows.key_wait();
    windows.screen_restore();
}

}  // namespace diag
