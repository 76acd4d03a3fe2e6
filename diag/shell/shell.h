// vandrel as a whole: start-up, the framed menu bar with its help boxes, the
// menu loop that starts the tests, the end of the program and the Ctrl-Break
// handler. Whatever way the program ends, the port, the two COM interrupt
// vectors, the 8259 mask bits of IRQ3 and IRQ4 and the Ctrl-Break checking
// state are as they were before it started.
#pragma once
#include <cstdint>

#include "common/module_context.h"
#include "diag/serial/driver.h"
#include "diag/shell/port_login.h"
#include "diag/tests/carrier.h"
#include "diag/tests/interactive.h"
#include "diag/tests/preliminary.h"
#include "diag/tests/registers.h"
#include "diag/tests/s_registers.h"
#include "diag/windows/windows.h"

namespace diag {

class Vandrel : public gv::ModuleContext {
public:
    // The program's parts, each given the ones it works with. Tests reach
    // the program through them the way the shell does.
    Windows windows{*this};
    SerialDriver serial{*this, windows};
    PortLogin login{windows, serial};
    SRegisterListing s_registers{windows, serial};
    RegisterDisplay registers{windows, serial, s_registers};
    PreliminaryChecks setup{windows, serial, login, registers};
    InteractiveMode manual{windows, serial, registers};
    CarrierTest carrier{windows, serial, login, setup, registers};

    enum Item { LOGIN, REGS, CARRIER, MANUAL, SETUP, END_PROGRAM, ITEM_COUNT };
    // menu_key results besides an item.
    static constexpr int MENU_NONE = -1;
    static constexpr int MENU_REDRAW = -2;

    struct MenuItem {
        int column;  // inside the menu bar window
        const char* text;
        const char* help;
    };
    static const MenuItem MENU_ITEMS[ITEM_COUNT];

    static constexpr uint16_t ABORT_HANDLER_OFFSET = 0x0200;
    static constexpr uint16_t KEY_UP = 0x4800, KEY_DOWN = 0x5000, KEY_PGDN = 0x5100,
                              KEY_RIGHT = 0x4D00, KEY_LEFT = 0x4B00, KEY_HASH = 0x0423,
                              KEY_ENTER = 0x1C0D;

    int main(int argc, char** argv) override;
    pc::ImageLayout image() const override;

private:
    int main_menu();
    // The Ctrl-Break handler (int 23h): puts everything back and ends the
    // program.
    void abort_handler();
    // Notes the COM IRQ mask bits, the COM vectors and the break checking
    // state, turns break checking off and hooks int 23h.
    void system_state_save();
    // The menu bar, the status line and the welcome line.
    void start_screen();
    void draw_menu_screen();
    void draw_menu_items(int highlight_column);
    int menu_key();
    void show_help_box(int item_column);
    void setup_first_notice();
    // The item whose column the bar's cursor stands in.
    int item_at_cursor();

    void run_item(int item);
    // Puts back what the program changed outside itself: the break
    // checking state and the COM IRQ mask bits.
    void restore_system_state();
    // The receive handler is on a COM vector: a port is open, whether or
    // not the set-up got as far as noting it.
    bool com_vector_hooked();
    int end_program();

    int16_t setup_status = -1;
    int remembered_item = SETUP;
    int16_t help_state = -1;
    uint8_t saved_break_state = 0;
    // Bits 3 and 4 of the 8259 mask register as found at start.
    uint8_t saved_com_irq_mask = 0;
    // Vectors 0Bh and 0Ch as found at start, word by word.
    uint16_t start_irq_vectors[4] = {};
};

}  // namespace diag
