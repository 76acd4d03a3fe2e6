// The COM ports of a PC: the BIOS table of port addresses and the BIOS serial
// service (int 14h) on the UART registers.
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/com_ports.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/plugs/loopback_plug.h"
#include "platform/uart8250.h"

using namespace pc;

namespace {

using U = Uart8250;

// Reads the four slots back from the machine's memory rather than from ComPorts, so the tests see
// what a DOS program would see. A zero marks an empty slot.
std::array<uint16_t, 4> table(Machine& m) {
    BdaView bda{m.mem()};
    return {bda.com_base(0), bda.com_base(1), bda.com_base(2), bda.com_base(3)};
}

TEST(ComPorts, BiosTableListsThePresentUarts) {
    using T = std::array<uint16_t, 4>;
    {
        Machine m;
        ComPorts::install(m);
        EXPECT_EQ(table(m), (T{0x3F8, 0x2F8, 0, 0}));
        // Bits 9 to 11 of the word at 0040:0010 hold the number of serial ports, hence the shift
        // by 9 and the mask 7.
        EXPECT_EQ((m.mem().rd16(0x40, 0x10) >> 9) & 7, 2) << "equipment word: two serial ports";
    }
    {
        Machine m;
        ComPorts::Config cfg = ComPorts::standard();
        // The array counts from 0 and the COM number from 1, so COM3 goes into ports[2].
        cfg.ports[2] = ComPorts::standard_port(3);
        cfg.ports[3] = ComPorts::standard_port(4);
        ComPorts::install(m, cfg);
        EXPECT_EQ(table(m), (T{0x3F8, 0x2F8, 0x3E8, 0x2E8}));
    }
    {
        // A UART left out of the table is still there for a program that probes.
        Machine m;
        ComPorts& ports = ComPorts::install(m);
        ports.set_in_bios_table(2, false);
        EXPECT_EQ(table(m), (T{0x3F8, 0, 0, 0}));
        // Port 0x2FA is COM2's IIR, base 0x2F8 plus 2. The value 0x01 means no interrupt is
        // pending, whereas an absent UART would read 0xFF.
        EXPECT_EQ(m.io().read(0x2FA), 0x01);
        // With COM1 out and COM2 back in, 0x2F8 moves to slot 0, so a slot's index does not tell
        // which COM port it holds.
        ports.set_in_bios_table(1, false);
        ports.set_in_bios_table(2, true);
        EXPECT_EQ(table(m), (T{0x2F8, 0, 0, 0})) << "the BIOS packs what it lists";
        EXPECT_EQ((m.mem().rd16(0x40, 0x10) >> 9) & 7, 1);
    }
}

TEST(ComPorts, Int14IsBoundAtTheBiosEntry) {
    Machine m;
    ComPorts::install(m);
    EXPECT_EQ(m.vector(0x14), Bios::entry(0x14));
    EXPECT_EQ(m.bound_name(Bios::entry(0x14)), "BIOS int 14h serial");
}

// Function 0: speed from bits 7-5, then parity, stop bits and word length go
// to LCR as they are; IER is cleared; AH = LSR, AL = MSR.
TEST(Int14, InitialiseFromTheInitByte) {
    struct Case {
        uint8_t init;
        uint16_t divisor;
        uint8_t lcr;
    };
    // The init byte splits into three speed bits and five format bits. 0xFA is 111 11010: speed 7
    // is 9600 bps, divisor 115200 / 9600 = 12, and the low five bits give LCR 0x1A. For 110 bps
    // the division gives 1047.27, cut to 1047 or 0x417.
    const Case cases[] = {
        {0x03, 0x417, 0x03},  // 110 bps 8N1
        {0x23, 0x300, 0x03},  // 150
        {0x43, 384, 0x03},    // 300
        {0x63, 192, 0x03},    // 600
        {0x83, 96, 0x03},     // 1200
        {0xA3, 48, 0x03},     // 2400
        {0xC3, 24, 0x03},     // 4800
        {0xE3, 12, 0x03},     // 9600
        {0xFA, 12, 0x1A},     // 9600 7E1
        {0xEE, 12, 0x0E},     // 9600 7O2
        {0x47, 384, 0x07},    // 300 8N2
    };
    Machine m;
    ComPorts& ports = ComPorts::install(m);
    Uart8250& u = *ports.uart(2);
    m.start([&] {
        for (const Case& c : cases) {
            // Gives IER a value other than zero before each call, so that the check for zero below
            // proves the service cleared it. The write reaches IER because every LCR value in the
            // table leaves DLAB off.
            m.out(0x2F9, 0x0F);
            Regs r;
            r.ah = 0;
            r.al = c.init;
            // DX counts table slots from 0, so 1 selects COM2 here.
            r.dx = 1;
            m.int86(0x14, r);
            EXPECT_EQ(u.divisor(), c.divisor) << std::hex << int(c.init);
            EXPECT_EQ(u.peek(U::LCR), c.lcr) << std::hex << int(c.init);
            EXPECT_EQ(u.peek(U::IER), 0);
            // LSR 0x60 is an empty transmitter with no data waiting. MSR is 0 because nothing is
            // plugged in to raise an input.
            EXPECT_EQ(r.ah, 0x60);
            EXPECT_EQ(r.al, 0x00);
        }
    });
    ASSERT_TRUE(m.run_until_done());
    EXPECT_TRUE(m.faults().empty());
}

TEST(Int14, PortMissingFromTheTableLeavesRegistersAlone) {
    Machine m;
    ComPorts& ports = ComPorts::install(m);
    ports.set_in_bios_table(2, false);
    m.start([&] {
        // Slots 1 to 3 are empty, while 4 and 0x100 lie beyond the table. The low byte of 0x100 is
        // 0, so a service that looked only at DL would reach COM1 and change AX.
        for (uint16_t dx : {1, 2, 3, 4, 0x100}) {
            Regs r;
            r.ax = 0x00E3;
            r.dx = dx;
            m.int86(0x14, r);
            EXPECT_EQ(r.ax, 0x00E3) << dx;
        }
    });
    ASSERT_TRUE(m.run_until_done());
    EXPECT_EQ(ports.uart(2)->divisor(), 12) << "untouched";
}

TEST(Int14, SendAndReceiveThroughALoopbackPlug) {
    Machine m;
    ComPorts& ports = ComPorts::install(m);
    ports.plug(1, std::make_unique<LoopbackPlug>());
    m.start([&] {
        Regs r;
        r.ax = 0x00E3;
        // DX is set once and must survive the calls, since the later requests reuse the same
        // registers.
        r.dx = 0;
        m.int86(0x14, r);
        r.ax = 0x0100 | 'Q';
        m.int86(0x14, r);
        EXPECT_EQ(r.ah & 0x80, 0) << "sent";
        EXPECT_EQ(r.al, 'Q');
        r.ax = 0x0200;
        m.int86(0x14, r);
        EXPECT_EQ(r.ah, 0x00) << "no errors";
        EXPECT_EQ(r.al, 'Q');
        r.ax = 0x0300;
        m.int86(0x14, r);
        EXPECT_EQ(r.ah, 0x60);
        // The plug feeds DTR back to DSR (0x20), RI (0x40) and DCD (0x80), which add up to 0xE0.
        // CTS follows RTS, which is down by now. The mask drops the change bits in the low half.
        EXPECT_EQ(r.al & 0xF0, 0xE0) << "function 2 left only DTR up: DSR, DCD and RI, no CTS";
    });
    ASSERT_TRUE(m.run_until_done());
    EXPECT_EQ(ports.uart(1)->peek(U::MCR), U::MCR_DTR);
}

TEST(Int14, SendTimesOutWithoutDsrAndCts) {
    Machine m;
    ComPorts::install(m);
    Nanos took = 0;
    m.start([&] {
        Regs r;
        r.ax = 0x0100 | 'x';
        r.dx = 0;
        Nanos t0 = m.now();
        m.int86(0x14, r);
        took = m.now() - t0;
        EXPECT_EQ(r.ah & 0x80, 0x80) << "time-out";
        EXPECT_EQ(r.al, 'x');
    });
    ASSERT_TRUE(m.run_until_done());
    // With no plug the inputs stay low, so the service polls until its count runs out. The lower
    // bound is 65536 port accesses in simulated time; the upper bound leaves room for overhead but
    // not for a second full count.
    EXPECT_GE(took, 65536 * m.costs().port_io);
    EXPECT_LT(took, 2 * 65536 * m.costs().port_io);
}

}  // namespace
