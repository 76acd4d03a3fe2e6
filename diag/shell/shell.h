// vandrel as a whole: start-up, the framed menu bar with its help boxes, the
// menu loop that starts the tests, the end of the program and the Ctrl-Break
// handler. Whatever way the program ends, the port, the two COM interrupt
// vectors, the 8259 mask bits of IRQ3 and IRQ4 and the Ctrl-Break checking
// state are as they were before it started.
#pragma once
#include <cstdint>

#include "diag/tests/carrier.h"

namespace diag {

class Vandrel : public CarrierTest {
public:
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

    int main_menu();
    void draw_menu_screen();
    void draw_menu_items(int highlight_column);
    int menu_key();
    void show_help_box(int item_column);
    void setup_first_notice();
    void abort_handler();

    // The item whose column the bar's cursor stands in.
    int item_at_cursor();

    int16_t setup_status = -1;
    int remembered_item = SETUP;
    int16_t help_state = -1;
    uint8_t saved_break_state = 0;
    // Bits 3 and 4 of the 8259 mask register as found at start.
    uint8_t saved_com_irq_mask = 0;
    // Vectors 0Bh and 0Ch as found at start, word by word.
    uint16_t start_irq_vectors[4] = {};

private:
    void run_item(int item);
    // Puts back what the program changed outside itself: the break
    // checking state and the COM IRQ mask bits.
    void restore_system_state();
    // The receive handler is on a COM vector: a port is open, whether or
    // not the set-up got as far as noting it.
    bool com_vector_hooked();
    int end_program();
};

}  // namespace diag
