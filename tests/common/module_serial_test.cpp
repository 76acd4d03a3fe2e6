// The module serial line: how it programs the UART, and what it puts back.
#include <gtest/gtest.h>

#include "../host/host_rig.h"
#include "common/module_serial.h"
#include "platform/pic8259.h"

namespace gvtest {
namespace {

struct SerialRig {
    pc::Machine m;
    gvh::Gvh g;  // any module will do; the line is the same for both
    StandInUart com1{m, 0x3F8, 4}, com2{m, 0x2F8, 3};
    SerialRig() {
        m.io().claim(0x3F8, 0x3FF, &com1);
        m.io().claim(0x2F8, 0x2FF, &com2);
        vector_services_install(m);
        g.attach(m, pc::ProcessInfo{0x1000, 0x1010, 0x1150});
    }
    void run(std::function<void()> f) {
        m.start(std::move(f));
        ASSERT_TRUE(m.run_until_done());
        ASSERT_TRUE(m.faults().empty());
    }
    void open(gv::LineSettings s) {
        run([&] { g.serial.serial_open(s, [](uint8_t) {}); });
    }
};

TEST(ModuleSerial, LineControlAndDivisor) {
    struct Case {
        int16_t baud, parity, data, stop;
        uint8_t lcr, dll, dlm;
    } cases[] = {
        {2400, 0, 8, 1, 0x03, 0x30, 0x00},
        {300, 2, 7, 1, 0x1A, 0x80, 0x01},
        {19200, 1, 7, 2, 0x0E, 0x06, 0x00},
        {9600, 0, 5, 1, 0x00, 0x0C, 0x00},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.baud);
        SerialRig r;
        r.open({1, c.baud, c.parity, c.data, c.stop});
        EXPECT_EQ(r.com1.lcr, c.lcr);  // DLAB off again
        EXPECT_EQ(r.com1.dll, c.dll);
        EXPECT_EQ(r.com1.dlm, c.dlm);
        EXPECT_EQ(r.g.serial.line_control, c.lcr);
    }
}

TEST(ModuleSerial, ParityLetters) {
    struct { char letter; int16_t code; } cases[] = {{'O', 1}, {'o', 1}, {'E', 2}, {'e', 2}, {'N', 0}, {'n', 0}, {'x', 0}};
    for (auto c : cases) EXPECT_EQ(gv::parity_code_from_letter(c.letter), c.code) << c.letter;
}

TEST(ModuleSerial, PortSelection) {
    struct Case {
        int16_t port;
        uint16_t base;
        uint8_t vector;
        uint8_t unmasked_bit;
    } cases[] = {{1, 0x3F8, 0x0C, 4}, {2, 0x2F8, 0x0B, 3}, {0, 0x2F8, 0x0B, 3}, {-1, 0x2F8, 0x0B, 3}, {3, 0x2F8, 0x0B, 3}};
    for (auto c : cases) {
        SCOPED_TRACE(c.port);
        SerialRig r;
        uint8_t mask_before = r.m.pic().imr();
        r.open({c.port, 2400, 0, 8, 1});
        StandInUart& u = c.base == 0x3F8 ? r.com1 : r.com2;
        StandInUart& other = c.base == 0x3F8 ? r.com2 : r.com1;
        EXPECT_EQ(r.g.serial.port_base, c.base);
        EXPECT_EQ(u.mcr & 0x0B, 0x0B);  // DTR, RTS, OUT2
        EXPECT_EQ(u.ier, 3);
        EXPECT_EQ(other.lcr, 0);  // the other port is left alone
        EXPECT_EQ(r.m.pic().imr(), uint8_t(mask_before & ~(1u << c.unmasked_bit)));
        EXPECT_EQ(r.m.bound_name(r.m.vector(c.vector)), "serial_isr");
    }
}

TEST(ModuleSerial, CloseRestoresWhatOpenFound) {
    SerialRig r;
    pc::FarPtr before_vec = r.m.vector(0x0C);
    r.com1.mcr = 0x10;
    r.com1.ier = 0x08;
    r.m.pic().set_imr(0xBC);
    r.open({1, 2400, 0, 8, 1});
    r.run([&] { r.g.serial.serial_send('x'); });
    EXPECT_EQ(r.com1.sent, (std::vector<uint8_t>{'x'}));
    EXPECT_EQ(r.com1.ier, 1);  // sending leaves only the receive interrupt on
    r.run([&] { r.g.serial.serial_close(); });
    EXPECT_EQ(r.com1.mcr, 0x10);
    EXPECT_EQ(r.com1.ier, 0x08);
    EXPECT_EQ(r.m.pic().imr(), 0xBC);
    EXPECT_EQ(r.m.vector(0x0C), before_vec);
}

// Every received byte reaches the receive handler, several in one run of
// the interrupt handler when they are all there.
TEST(ModuleSerial, ReceivedBytesReachTheHandler) {
    SerialRig r;
    std::vector<uint8_t> got;
    r.run([&] { r.g.serial.serial_open({1, 2400, 0, 8, 1}, [&](uint8_t b) { got.push_back(b); }); });
    r.com1.deliver({1, 2, 3});
    r.m.run_for(pc::MS);
    r.com1.deliver({250});
    r.m.run_for(pc::MS);
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 250}));
    EXPECT_EQ(r.m.pic().isr(), 0);  // every cause ended with an EOI
}

// serial_send against transmitters that are slow, dead, or dead for a while.
// A live one is waited for however slowly its holding register empties; a
// dead one costs the whole patience once and then next to nothing a byte, so
// an update sent into it from inside an interrupt handler cannot hang the PC.
TEST(ModuleSerial, SendWaitsForASlowTransmitterButNotForADeadOne) {
    // 2400 bps: a character is about 4.2 ms.
    {
        SCOPED_TRACE("slow: the holding register empties 60 ms after each write");
        SerialRig r;
        r.open({1, 2400, 0, 8, 1});
        r.com1.char_time = 60 * pc::MS;
        r.com1.busy_hint = false;
        r.run([&] { for (uint8_t b : {'a', 'b', 'c'}) r.g.serial.serial_send(b); });
        EXPECT_EQ(r.com1.sent, (std::vector<uint8_t>{'a', 'b', 'c'}));
    }
    {
        SCOPED_TRACE("dead: a whole update's worth of bytes");
        SerialRig r;
        r.open({1, 2400, 0, 8, 1});
        r.com1.dead_transmitter = true;
        pc::Nanos t0 = r.m.now();
        r.run([&] { r.g.serial.serial_send('x'); });
        pc::Nanos first = r.m.now() - t0;
        r.run([&] { for (int i = 0; i < 4000; ++i) r.g.serial.serial_send('y'); });
        pc::Nanos rest = r.m.now() - t0 - first;
        EXPECT_TRUE(r.com1.sent.empty());
        EXPECT_GE(first, 100 * pc::MS);
        EXPECT_LT(first, 200 * pc::MS);
        EXPECT_LT(rest, 100 * pc::MS) << "4000 bytes into a dead transmitter";
    }
    {
        SCOPED_TRACE("dead for a while, then ready again");
        SerialRig r;
        r.open({1, 2400, 0, 8, 1});
        r.com1.dead_transmitter = true;
        r.run([&] { r.g.serial.serial_send('x'); r.g.serial.serial_send('y'); });
        r.com1.dead_transmitter = false;
        r.com1.char_time = 60 * pc::MS;
        r.com1.busy_hint = false;
        r.run([&] { for (uint8_t b : {'a', 'b'}) r.g.serial.serial_send(b); });
        EXPECT_EQ(r.com1.sent, (std::vector<uint8_t>{'a', 'b'})) << "the full patience is back";
    }
}

}  // namespace
}  // namespace gvtest

namespace gvtest {
namespace {

// A port with no UART behind it reads FFh everywhere. An interrupt arriving
// on its line (another card sharing the IRQ) must not trap the handler in its
// loop, which keeps going until the "no interrupt pending" bit is set.
TEST(ModuleSerial, InterruptWithNoUartReturns) {
    SerialRig r;
    r.run([&] { r.g.serial.serial_open({1, 2400, 0, 8, 1}, [](uint8_t) {}); });
    r.m.io().release(0x3F8, 0x3FF);
    uint32_t ticks = r.m.mem().rd32(0x46C);
    r.m.raise_irq(4);
    r.m.run_for(300 * pc::MS);
    EXPECT_TRUE(r.m.faults().empty());
    EXPECT_EQ(r.m.interrupt_depth(), 0) << "the handler returned";
    EXPECT_GE(r.m.mem().rd32(0x46C), ticks + 4) << "the clock kept ticking";
}

}  // namespace
}  // namespace gvtest
