/*
 * Checks the register panels and the port check that reports its findings in boxes, by running
 * both in a simulated PC and reading back its text screen. Where a case needs exact register
 * values, a fake device is claimed over the eight port addresses; elsewhere the simulated UART
 * supplies the readings. The check stops at its boxes for a key, so those tests start the program,
 * step virtual time, read the box and press space until the program ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/plugs/hayes_modem.h"
#include "platform/plugs/none.h"
#include "tests/diag/rig.h"

using namespace diag_test;
using pc::MS;
using pc::SEC;

namespace {

// A UART whose registers read as the test says; writes are ignored.
class FixedUart : public pc::IoDevice {
public:
    // Indexed by the low three bits of the port, so a base that is a multiple of 8 fits: with base
    // 3F8h, port 3FDh reads regs[5], the line status.
    uint8_t regs[8] = {};
    uint8_t io_read(uint16_t port) override { return regs[port & 7]; }
    void io_write(uint16_t, uint8_t) override {}
    uint8_t io_peek(uint16_t port) const override { return regs[port & 7]; }
};

// "W" for a label in white (bit 1), "g" for grey (bit 0), for the eight
// labels of the panel whose label row is `row`.
std::string label_colours(pc::Machine& m, int row) {
    std::string s;
    for (int i = 0; i < 8; ++i) {
        // Labels start four columns apart from column 5, so i = 7 lands on column 33. One cell
        // stands for the whole label. An attribute that is neither 4Fh nor 47h becomes '?', which
        // fails the comparison and shows at which bit.
        uint8_t a = attr_at(m, row, 5 + 4 * i);
        s += a == 0x4F ? 'W' : a == 0x47 ? 'g' : '?';
    }
    return s;
}

TEST(RegisterPanels, LayoutLabelsAndColours) {
    Rig rig;
    FixedUart uart;
    uart.regs[3] = 0x03;  // LCR: 8 data bits
    uart.regs[5] = 0x60;
    uart.regs[4] = 0x0B;
    uart.regs[6] = 0xB0;
    uart.regs[2] = 0x01;  // IIR: nothing pending
    uart.regs[1] = 0x01;
    rig.m.io().claim(0x3F8, 0x3FF, &uart);
    // A set bit in the mask disables its line, so this panel reads the other way round from the
    // others: the one clear bit, 4, is expected in white.
    rig.m.pic().set_imr(0xEF);  // only IRQ4 enabled
    pc::TextInfo after{};
    rig.run([&](TestVandrel& v) {
        v.serial.port_base = 0x3F8;
        v.registers.show_register_panels();
        v.windows.con().text_info(&after);
    });
    pc::Machine& m = rig.m;
    const char* titles[7] = {"Line Control Register", "Line Status Register",
                             "Modem Control Register", "Modem Status Register",
                             "Interrupt ID Register", "Interrupt Enable Register",
                             "Interrupt Mask Register"};
    const char* labels[7] = {"DLB STB STP EPS PEN STB WS1 WS0 ",
                             "    TSE THE BI  FE  PE  OE  DR ",
                             "            LP  OT2 OT1 RTS DTR ",
                             "RLS RI  DSR CTS DRD TER DDR DCS ",
                             "                    ID2 ID1 ITP ",
                             "                ESI ELI ETI ERI ",
                             "IQ7 IQ6 IQ5 IQ4 IQ3 IQ2 IQ1 IQ0 "};
    for (int p = 0; p < 7; ++p) {
        // Panels stack without gaps, three rows each: top borders at rows 2, 5, ... 20 and label
        // rows at 3, 6, ... 21, the rows given to label_colours below.
        int top = 2 + 3 * p;
        SCOPED_TRACE(titles[p]);
        EXPECT_EQ(text_at(m, top, 2, 1), "\xD5");
        EXPECT_EQ(text_at(m, top, 3, int(std::strlen(titles[p])) + 4), std::string("[ ") + titles[p] + " ]");
        EXPECT_EQ(text_at(m, top, 38, 1), "\xB8");
        EXPECT_EQ(text_at(m, top + 1, 2, 1), "\xB3");
        EXPECT_EQ(text_at(m, top + 1, 3, 2), "  ");
        EXPECT_EQ(text_at(m, top + 1, 5, int(std::strlen(labels[p]))), labels[p]);
        EXPECT_EQ(text_at(m, top + 1, 38, 1), "\xB3");
        EXPECT_EQ(text_at(m, top + 2, 2, 2), "\xC0\xC4");
        EXPECT_EQ(text_at(m, top + 2, 38, 1), "\xD9");
        EXPECT_EQ(attr_at(m, top, 2), 0x4F);
        EXPECT_EQ(attr_at(m, top + 1, 37), 0x4F) << "the interior is white on red";
    }
    EXPECT_EQ(label_colours(m, 3), "ggggggWW") << "LCR 03h: both STB grey";
    // Strings run from bit 7 down to bit 0: 60h has bits 6 and 5 set, hence W in second and third
    // place. Likewise 0Bh lights bits 3, 1 and 0, and B0h lights 7, 5 and 4.
    EXPECT_EQ(label_colours(m, 6), "gWWggggg");
    EXPECT_EQ(label_colours(m, 9), "ggggWgWW");
    EXPECT_EQ(label_colours(m, 12), "WgWWgggg");
    EXPECT_EQ(label_colours(m, 15), "gggggggW") << "IIR 01h: ITP white, ID2 and ID1 grey";
    EXPECT_EQ(label_colours(m, 18), "gggggggW");
    EXPECT_EQ(label_colours(m, 21), "gggWgggg") << "mask EFh: only IQ4 white";
    EXPECT_EQ(after.win_left, 3);
    EXPECT_EQ(after.win_top, 21);
    EXPECT_EQ(after.win_right, 37);
    EXPECT_EQ(after.win_bottom, 21);
    EXPECT_EQ(after.attribute, 0x0F) << "normal colours afterwards";
    // uart is declared after rig and so destroyed before it; the machine must give up its pointer
    // to it first.
    rig.m.io().release(0x3F8, 0x3FF);
}

TEST(RegisterPanels, BreakBitLightsOnlyTheFirstStb) {
    Rig rig;
    rig.run([&](TestVandrel& v) {
        v.serial.port_set_baud(2400, 1);
        // 43h is 03h plus bit 6, the break bit. Bit 2 has the same label, STB, but stays clear, so
        // a W in sixth place would mean the two were mixed up. The second write ends the break;
        // the panels keep what was read in between.
        v.serial.uart_write_lcr(0x43);
        v.registers.show_register_panels();
        v.serial.uart_write_lcr(0x03);
    });
    EXPECT_EQ(label_colours(rig.m, 3), "gWggggWW");
}

// The first line of the report box (or of the OK box) now on the screen.
std::string box_text(pc::Machine& m) {
    // An empty result means that no box is up. No expected list contains an empty text, so a
    // missing box fails the comparison.
    if (text_at(m, 10, 41, 15) != "[ Diagnostics ]") return "";
    std::string s = text_at(m, 11, 41, 36);
    s = s.substr(0, s.find('\xB3'));  // the OK box is narrower
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Runs register_check and answers every box with a key; returns the first
// line of each box in order.
std::vector<std::string> boxes_of_check(Rig& rig, uint16_t base) {
    rig.start([base](TestVandrel& v) {
        v.serial.port_base = base;
        v.registers.register_check();
    });
    std::vector<std::string> seen;
    // 200 ms of virtual time lets the next box be drawn or the program end. The bound of 12 stops
    // a check that keeps putting up boxes from looping here; finish() then waits for the program's
    // end and fails without it.
    for (int i = 0; i < 12; ++i) {
        rig.m.run_for(200 * MS);
        if (rig.m.entry_done()) break;
        seen.push_back(box_text(rig.m));
        rig.press("space");
    }
    rig.finish();
    return seen;
}

// OK keeps its leading blanks because box_text trims only the right side. The underscore in MS_
// sets it apart from the time unit pc::MS.
const std::string LS = "Line Status register readings show", LC = "Line Control register readings show",
                  MC = "Modem Control register readings", MS_ = "Modem Status Register readings show",
                  IID = "Interrupt ID register readings show", IE = "Interrupt Enable register readings",
                  IRQ = "8259 Interrupt Controller has not", OK = "    Hardware tests OK";

TEST(RegisterCheck, ReportsByRegisterValue) {
    struct Case {
        const char* what;
        int offset;   // register changed from a good port's value
        uint8_t value;
        std::vector<std::string> boxes;
    };
    // LSR passes with 20h or 40h alone but fails with 10h, so being nonzero is not enough. LCR
    // 02h, MCR 03h and MSR 20h pass with fewer bits set than the good port has.
    const Case cases[] = {
        {"good port", 0, 0, {OK}},
        {"LCR 00h", 3, 0x00, {LC}},
        {"LCR 02h", 3, 0x02, {OK}},
        {"MCR 00h", 4, 0x00, {MC}},
        {"MCR 03h", 4, 0x03, {OK}},
        {"LSR 00h", 5, 0x00, {LS}},
        {"LSR 10h", 5, 0x10, {LS}},
        {"LSR 20h", 5, 0x20, {OK}},
        {"LSR 40h", 5, 0x40, {OK}},
        {"MSR 00h", 6, 0x00, {MS_}},
        {"MSR 20h", 6, 0x20, {OK}},
        {"IIR 04h", 2, 0x04, {IID}},
        {"IER 00h", 1, 0x00, {IE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        FixedUart uart;
        // By offset: IER 01h, IIR 01h, LCR 03h, MCR 0Bh, LSR 60h, MSR 30h. Offset 0 in a case
        // means that nothing is changed, as for the good port.
        const uint8_t good[8] = {0, 0x01, 0x01, 0x03, 0x0B, 0x60, 0x30, 0};
        std::copy(good, good + 8, uart.regs);
        if (c.offset) uart.regs[c.offset] = c.value;
        rig.m.io().claim(0x3F8, 0x3FF, &uart);
        // A8h has bit 4 clear, so IRQ4, the line of COM1, is enabled and the controller check adds
        // no box.
        rig.m.pic().set_imr(0xA8);
        EXPECT_EQ(boxes_of_check(rig, 0x3F8), c.boxes);
        rig.m.io().release(0x3F8, 0x3FF);
    }
}

TEST(RegisterCheck, TwoFaultsTwoBoxesEachWithItsKey) {
    Rig rig;
    FixedUart uart;
    // Offsets 1 and 5, interrupt enable and line status, are zero. Line status is reported first
    // although its offset is higher.
    const uint8_t regs[8] = {0, 0x00, 0x01, 0x03, 0x0B, 0x00, 0x30, 0};
    std::copy(regs, regs + 8, uart.regs);
    rig.m.io().claim(0x3F8, 0x3FF, &uart);
    rig.m.pic().set_imr(0xA8);
    rig.start([](TestVandrel& v) {
        v.serial.port_base = 0x3F8;
        v.registers.register_check();
    });
    rig.m.run_for(200 * MS);
    EXPECT_EQ(box_text(rig.m), LS);
    rig.m.run_for(2 * SEC);
    EXPECT_EQ(box_text(rig.m), LS) << "each box waits for its own key";
    rig.press("space");
    rig.m.run_for(200 * MS);
    EXPECT_EQ(box_text(rig.m), IE);
    EXPECT_EQ(text_at(rig.m, 2, 3, 25), "[ Line Control Register ]") << "the panels stay visible";
    EXPECT_EQ(text_at(rig.m, 17, 3, 29), "[ Interrupt Enable Register ]");
    EXPECT_FALSE(rig.m.entry_done());
    rig.press("space");
    rig.finish();
    rig.m.io().release(0x3F8, 0x3FF);
}

TEST(RegisterCheck, TheInterruptControllerByBiosEntry) {
    struct Case {
        const char* what;
        uint16_t base;
        uint8_t imr;
        uint16_t table[4];
        std::vector<std::string> boxes;
        const char* irq_line;  // second line of the IRQ text, "" when none
    };
    // B8h is A8h plus bit 4, and bit 3 is set in both, so B8h masks IRQ4 of COM1 as well as IRQ3
    // of COM2. A base found twice in the table is reported twice; one not found there is not
    // tested against the mask and passes even with B8h.
    const Case cases[] = {
        {"COM1 unmasked", 0x3F8, 0xA8, {0x3F8, 0x2F8, 0, 0}, {OK}, ""},
        {"COM1 still masked", 0x3F8, 0xB8, {0x3F8, 0x2F8, 0, 0}, {IRQ}, "responded to setting the IRQ4 line."},
        {"COM2 still masked", 0x2F8, 0xB8, {0x3F8, 0x2F8, 0, 0}, {IRQ}, "responded to setting the IRQ3 line."},
        {"base in COM1 and COM3", 0x3F8, 0xB8, {0x3F8, 0x2F8, 0x3F8, 0}, {IRQ, IRQ}, ""},
        {"base in no entry", 0x3E8, 0xB8, {0x3F8, 0x2F8, 0, 0}, {OK}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        FixedUart uart;
        const uint8_t good[8] = {0, 0x01, 0x01, 0x03, 0x0B, 0x60, 0x30, 0};
        std::copy(good, good + 8, uart.regs);
        rig.m.io().claim(c.base, uint16_t(c.base + 7), &uart);
        // The BIOS keeps the base addresses of COM1 to COM4 as four words from 0040:0000, so entry
        // n is at offset 2n.
        for (int n = 0; n < 4; ++n) rig.m.mem().wr16(0x40, uint16_t(2 * n), c.table[n]);
        rig.m.pic().set_imr(c.imr);
        // Port 21h is the controller's mask register. The spy is declared after rig, so it is
        // destroyed first and can still hand the port back to the device behind it.
        PortSpy pic(rig.m, 0x21, 0x21);
        std::string second_line;
        rig.start([&](TestVandrel& v) {
            v.serial.port_base = c.base;
            v.registers.register_check();
        });
        std::vector<std::string> seen;
        for (int i = 0; i < 6; ++i) {
            rig.m.run_for(200 * MS);
            if (rig.m.entry_done()) break;
            seen.push_back(box_text(rig.m));
            if (second_line.empty()) second_line = text_at(rig.m, 12, 41, 35);
            rig.press("space");
        }
        rig.finish();
        EXPECT_EQ(seen, c.boxes);
        if (*c.irq_line) {
            EXPECT_EQ(second_line, c.irq_line);
        }
        // With the base in COM1 and COM3 the port is read three times: once for the panel and once
        // for each matching entry. Without a match, only the panel's read remains.
        int mask_reads_after_panels = pic.count(false, 0x21) - 1;  // one for the mask panel
        int entries = 0;
        for (uint16_t t : c.table) entries += t == c.base;
        EXPECT_EQ(mask_reads_after_panels, entries);
        rig.m.io().release(c.base, uint16_t(c.base + 7));
    }
}

TEST(RegisterCheck, AGoodPortWithAModemAndWithNothingPluggedIn) {
    for (bool modem_in : {true, false}) {
        SCOPED_TRACE(modem_in);
        Rig rig;
        if (modem_in) {
            rig.plug<pc::HayesModem>(1);
        } else {
            rig.plug<pc::NonePlug>(1);
        }
        rig.start([](TestVandrel& v) {
            v.serial.port_open(2400, 1);
            v.windows.con().put_string("work area text");
            v.registers.register_check();
            v.serial.port_close();
        });
        std::vector<std::string> seen;
        for (int i = 0; i < 6; ++i) {
            rig.m.run_for(3 * SEC);
            if (rig.m.entry_done()) break;
            seen.push_back(box_text(rig.m));
            if (seen.back() == OK) {
                EXPECT_EQ(text_at(rig.m, 12, 41, 25), "Press any key to continue");
                EXPECT_EQ(text_at(rig.m, 10, 40, 1), "\xD5");
                EXPECT_EQ(text_at(rig.m, 14, 66, 1), "\xD9");
            }
            rig.press("space");
        }
        rig.finish();
        EXPECT_EQ(seen, modem_in ? std::vector<std::string>{OK} : std::vector<std::string>{MS_});
        EXPECT_EQ(row_trimmed(rig.m, 1), "work area text") << "the screen as it was";
        EXPECT_EQ(row_of(rig.m, "Diagnostics"), 0);
    }
}

TEST(RegisterCheck, AnUnmaskTheControllerDidNotTake) {
    Rig rig;
    rig.plug<pc::HayesModem>(1);
    // The mask is set first and then held, so bit 4 stays set through port_open and the check
    // finds IRQ4 masked. The other registers read as good with the modem in, so a single box is
    // expected.
    rig.m.pic().set_imr(0xB8);
    rig.m.pic().set_imr_stuck(true);
    rig.start([](TestVandrel& v) {
        v.serial.port_open(2400, 1);
        v.registers.register_check();
    });
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        rig.m.run_for(3 * SEC);
        if (rig.m.entry_done()) break;
        seen.push_back(box_text(rig.m));
        rig.press("space");
    }
    rig.finish();
    EXPECT_EQ(seen, std::vector<std::string>{IRQ});
}

TEST(RegsView, PanelsBesideTheListingThenTheScreenAsItWas) {
    Rig rig;
    rig.plug<pc::HayesModem>(1);
    rig.start([](TestVandrel& v) {
        v.serial.port_open(2400, 1);
        v.windows.con().put_string("before");
        v.registers.regs_view();
    });
    ASSERT_TRUE(rig.wait_for("      PRESS ANY KEY TO CONTINUE", 120 * SEC));
    EXPECT_EQ(text_at(rig.m, 2, 3, 25), "[ Line Control Register ]");
    EXPECT_EQ(text_at(rig.m, 2, 41, 23), "[ S - Register Values ]");
    // Register n is listed on row 3 + n, so S2 is on row 5, to the right of the panels, which end
    // at column 38.
    EXPECT_EQ(text_at(rig.m, 5, 41, 37), "Escape Character    Register  2 =  43");
    rig.press("space");
    rig.finish();
    EXPECT_EQ(row_trimmed(rig.m, 1), "before");
    EXPECT_EQ(row_of(rig.m, "Register"), 0);
}

}  // namespace
