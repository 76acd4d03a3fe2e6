// The register display and check. A label is white when its bit is 1 and
// grey when it is 0; the check judges the registers of a port that has just
// been set up and explains each fault it finds in a red box.
#include "diag/tests/registers.h"

namespace diag {

namespace {
// The report texts go into failure_report's box, whose interior gives 36 columns by 9 rows. This
// text fills the nine rows, so it has no room for another line.
constexpr const char* MODEM_STATUS_TEXT =
    "Modem Status Register readings show\r\n"
    "that there is no status coming back\r\n"
    "from the modem to the UART. Neither\r\n"
    "RTS/CTS or DTR/DSR Pairs are active\r\n"
    "Your external cable may be wired\r\n"
    "wrong, or if this is an external\r\n"
    "modem, check that the cable is\r\n"
    "plugged in.\r\n"
    "   PRESS ANY KEY TO CONTINUE";
constexpr const char* LINE_CONTROL_TEXT =
    "Line Control register readings show\r\n"
    "show that the word length selected\r\n"
    "incorrect. WS1 and WS0 should both\r\n"
    "be on indicating that 8 bit words \r\n"
    "are to be used. The UART is \r\n"
    "defective or communications\r\n"
    "to the UART are suspect. \r\n"
    "   PRESS ANY KEY TO CONTINUE";
constexpr const char* LINE_STATUS_TEXT =
    "Line Status register readings show\r\n"
    "that the Tx Holding Register THE\r\n"
    "or the Tx Shift Register TSE is not\r\n"
    "resetting properly. UART is suspect\r\n"
    "or connections to the UART from the\r\n"
    "computer.\r\n"
    "\r\n"
    "   PRESS ANY KEY TO CONTINUE";
constexpr const char* MODEM_CONTROL_TEXT =
    "Modem Control register readings\r\n"
    "show that either DTR,RTS or OT2 \r\n"
    "signals are not set properly.\r\n"
    "DTR & RTS are essential. OT2 is \r\n"
    "essential for interrupts. UART is\r\n"
    "suspect or connections to the UART\r\n"
    "from the computer\r\n"
    "   PRESS ANY KEY TO CONTINUE";
constexpr const char* INTERRUPT_ID_TEXT =
    "Interrupt ID register readings show\r\n"
    "that an interrupt is pending when\r\n"
    "none should be. UART is suspect or\r\n"
    "connections to the UART from the\r\n"
    "computer.\r\n"
    "\r\n"
    "\r\n"
    "   PRESS ANY KEY TO CONTINUE";
constexpr const char* INTERRUPT_ENABLE_TEXT =
    "Interrupt Enable register readings\r\n"
    "show that ERI Enable Receiver ints \r\n"
    "is not set properly. Suspect UART \r\n"
    "or connections to the UART from the\r\n"
    "computer.\r\n"
    "\r\n"
    "\r\n"
    "   PRESS ANY KEY TO CONTINUE";
constexpr const char* IRQ4_TEXT =
    "8259 Interrupt Controller has not\r\n"
    "responded to setting the IRQ4 line.\r\n"
    "This problem is on the system board\r\n"
    "of your computer. Run your computer\r\n"
    "diagnostics program to locate\r\n"
    "the error.\r\n"
    "\r\n"
    "   PRESS ANY KEY TO CONTINUE";
constexpr const char* IRQ3_TEXT =
    "8259 Interrupt Controller has not\r\n"
    "responded to setting the IRQ3 line.\r\n"
    "This problem is on the system board\r\n"
    "of your computer. Run your computer\r\n"
    "diagnostics program to locate the\r\n"
    "error\r\n"
    "\r\n"
    "   PRESS ANY KEY TO CONTINUE";

constexpr const char* BLANK = "   ";

// Tags the register a panel shows, so that the table stays plain data; show_register_panels turns
// the tag into the driver call.
enum class Source { lcr, lsr, mcr, msr, iir, ier, mask };

struct Panel {
    const char* title;
    Source source;
    int first_row;
    const char* labels[8];  // bit 7 first
};

constexpr Panel PANELS[7] = {
    {"Line Control Register", Source::lcr, 2, {"DLB", "STB", "STP", "EPS", "PEN", "STB", "WS1", "WS0"}},
    {"Line Status Register", Source::lsr, 5, {BLANK, "TSE", "THE", "BI ", "FE ", "PE ", "OE ", "DR"}},
    {"Modem Control Register", Source::mcr, 8, {BLANK, BLANK, BLANK, "LP ", "OT2", "OT1", "RTS", "DTR"}},
    {"Modem Status Register", Source::msr, 11, {"RLS", "RI ", "DSR", "CTS", "DRD", "TER", "DDR", "DCS"}},
    {"Interrupt ID Register", Source::iir, 14, {BLANK, BLANK, BLANK, BLANK, BLANK, "ID2", "ID1", "ITP"}},
    {"Interrupt Enable Register", Source::ier, 17, {BLANK, BLANK, BLANK, BLANK, "ESI", "ELI", "ETI", "ERI"}},
    {"Interrupt Mask Register", Source::mask, 20, {"IQ7", "IQ6", "IQ5", "IQ4", "IQ3", "IQ2", "IQ1", "IQ0"}},
};
}  // namespace

// Bit 3 of a text attribute is the foreground's intensity, so changing it switches white and grey
// and leaves the background alone. In a panel's white on red, 4 * 16 + 15 = 0x4F, a 1 bit keeps
// 0x4F and a 0 bit gives 0x47. The base colours are those in force on entry, so they must be
// chosen before the call.
void RegisterDisplay::show_register_bits(uint8_t value, const char* const labels[8]) {
    pc::Conio& c = windows_.con();
    for (int bit = 7; bit >= 0; --bit) {
        uint8_t a = c.attribute();
        c.text_attribute((value >> bit) & 1 ? (a | 0x08) : (a & ~0x08));
        c.put_format("%s ", labels[7 - bit]);
    }
    windows_.colors_normal();
}

// Draws without saving: the callers have already filled the single save slot, and a second save
// would replace their picture. On return the text window is still the last panel's one-row
// interior, which the callers' screen_restore undoes.
void RegisterDisplay::show_register_panels() {
    for (const Panel& p : PANELS) {
        windows_.frame_window(2, p.first_row, 38, p.first_row + 2, WHITE, RED, 0, p.title, WHITE,
                              RED, 0);
        // The interior is 35 columns by one row. Eight labels of at most four columns, starting at
        // column 3, end at column 34 at the latest, so the row does not wrap.
        windows_.con().cursor_goto(3, 1);
        uint8_t value = 0;
        // Reading is not neutral on an 8250-type UART: the line status read clears the error bits
        // and the modem status read clears the change bits, so this display uses them up.
        switch (p.source) {
            case Source::lcr: value = uint8_t(serial_.uart_read_lcr()); break;
            case Source::lsr: value = uint8_t(serial_.uart_read_lsr()); break;
            case Source::mcr: value = uint8_t(serial_.uart_read_mcr()); break;
            case Source::msr: value = uint8_t(serial_.uart_read_msr()); break;
            case Source::iir: value = uint8_t(serial_.uart_read_iir()); break;
            case Source::ier: value = uint8_t(serial_.uart_read_ier()); break;
            // An enabled IRQ line has its mask bit clear; show it white.
            case Source::mask: value = uint8_t(serial_.pic_read_mask() ^ 0xFF); break;
        }
        show_register_bits(value, p.labels);
    }
}

// The panels fill the left half and the S-register box, from column 40, the right. The listing
// ends with a key wait, which holds both on the screen until the restore.
void RegisterDisplay::regs_view() {
    windows_.screen_save();
    show_register_panels();
    s_registers_.s_register_listing();
    windows_.colors_normal();
    windows_.screen_restore();
}

// Leaves its box standing: the next report is drawn over it at the same place, and
// register_check's screen_restore removes the last one.
int RegisterDisplay::failure_report(const char* text) {
    windows_.frame_window(40, 10, 77, 20, WHITE, RED, 0, "Diagnostics", WHITE, RED, 0);
    windows_.con().put_string(text);
    windows_.key_wait();
    return 0;
}

void RegisterDisplay::register_check() {
    windows_.screen_save();
    windows_.cursor_hide();
    show_register_panels();

    // A fault does not end the check: a port with three faults shows three boxes, one key press
    // apart, and this flag then suppresses the OK box.
    bool reported = false;
    auto report_when = [&](bool fault, const char* text) {
        if (!fault) return;
        failure_report(text);
        reported = true;
    };
    // Each test reads its register again: reading the panels may have
    // cleared status bits.
    report_when((serial_.uart_read_lsr() & 0x60) == 0, LINE_STATUS_TEXT);
    report_when((serial_.uart_read_lcr() & 0x03) == 0, LINE_CONTROL_TEXT);
    report_when((serial_.uart_read_mcr() & 0x0B) == 0, MODEM_CONTROL_TEXT);
    // 0x30 is CTS and DSR, and one of them is enough: 0x10 passes, while 0x80, carrier alone, is
    // reported.
    report_when((serial_.uart_read_msr() & 0x30) == 0, MODEM_STATUS_TEXT);
    // This bit works the other way round: it is 1 when no interrupt is pending. 0x01 passes; 0x02,
    // a pending transmitter interrupt, is reported.
    report_when((serial_.uart_read_iir() & 0x01) == 0, INTERRUPT_ID_TEXT);
    report_when((serial_.uart_read_ier() & 0x01) == 0, INTERRUPT_ENABLE_TEXT);

    // The set-up has just cleared the port's mask bit; if it is still set,
    // the controller did not take the unmask.
    for (int n = 1; n <= 4; ++n) {
        if (serial_.com_table(n) != serial_.port_base) continue;
        bool irq4 = n == 1 || n == 3;
        // COM1 and COM3 use IRQ4, mask bit 1 << 4 = 0x10; COM2 and COM4 use IRQ3, 1 << 3 = 0x08.
        // On COM1 a mask of 0xBC gives 0x10, still masked, and is reported; 0xAC gives 0 and
        // passes.
        uint8_t bit = irq4 ? 0x10 : 0x08;
        report_when((serial_.pic_read_mask() & bit) != 0, irq4 ? IRQ4_TEXT : IRQ3_TEXT);
    }

    if (!reported) {
        windows_.frame_window(40, 10, 66, 14, WHITE, RED, 0, "Diagnostics", WHITE, RED, 0);
        pc::Conio& c = windows_.con();
        c.put_string("    Hardware tests OK");
        c.put_string("\r\nPress any key to continue");
        windows_.key_wait();
    }
    windows_.screen_restore();
    windows_.cursor_show();
}

}  // namespace diag
