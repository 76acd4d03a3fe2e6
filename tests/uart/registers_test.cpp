// Register scripts for the 8250/16450: every interrupt source and what clears
// it, DLAB, OUT2 gating, loopback wiring, overrun and framing errors.
#include "tests/uart/rig.h"

using namespace pc;
using namespace uart_test;

namespace {

using U = Uart8250;
constexpr Op W = Op::write, R = Op::read, IRQ = Op::irq, RX = Op::rx, WAIT = Op::wait_chars, BITS = Op::wait_bits, IN = Op::inputs;

struct Script {
    const char* name;
    std::vector<Step> steps;
};

class UartScript : public testing::TestWithParam<Script> {};

TEST_P(UartScript, Runs) {
    Rig rig;
    rig.run(GetParam().steps);
}

const Script scripts[] = {
    {"PowerOnValues",
     {{R, U::IER, 0x00}, {R, U::IIR, 0x01}, {R, U::LCR, 0x00}, {R, U::MCR, 0x00}, {R, U::LSR, 0x60},
      {R, U::MSR, 0x00}}},
    // THRE: cleared by reading IIR while it shows THRE, or by writing THR;
    // enabling it while THR is empty raises it again.
    {"ThreSource",
     {{W, U::LCR, 0x03}, {W, U::IER, 0x02}, {R, U::IIR, 0x02}, {R, U::IIR, 0x01},
      {W, U::IER, 0x00}, {W, U::IER, 0x02}, {R, U::IIR, 0x02},
      {W, U::THR, 'a'}, {R, U::IIR, 0x01}, {R, U::LSR, 0x00},
      {BITS, 0, 2}, {R, U::LSR, 0x20}, {R, U::IIR, 0x02},  // THRE back a bit time after an idle start
      {W, U::THR, 'b'}, {R, U::IIR, 0x01}, {R, U::LSR, 0x00},
      {WAIT, 0, 1}, {R, U::LSR, 0x20}, {R, U::IIR, 0x02}, {R, U::IIR, 0x01},
      {WAIT, 0, 1}, {R, U::LSR, 0x60}, {R, U::IIR, 0x01}}},
    // Received data: reading IIR leaves it, reading RBR clears it.
    {"ReceivedDataSource",
     {{W, U::LCR, 0x03}, {W, U::IER, 0x01}, {RX, 0, 0x41}, {R, U::LSR, 0x61}, {R, U::IIR, 0x04}, {R, U::IIR, 0x04},
      {R, U::RBR, 0x41}, {R, U::IIR, 0x01}, {R, U::LSR, 0x60}}},
    // Line status: an overrun keeps the newer byte; reading LSR clears OE.
    {"LineStatusSourceAndOverrun",
     {{W, U::LCR, 0x03}, {W, U::IER, 0x05}, {RX, 0, 0x41}, {RX, 0, 0x42}, {R, U::IIR, 0x06}, {R, U::LSR, 0x63},
      {R, U::IIR, 0x04}, {R, U::LSR, 0x61}, {R, U::RBR, 0x42}, {R, U::IIR, 0x01}, {R, U::LSR, 0x60}}},
    // Modem status: deltas for CTS, DSR, DCD both ways; RI only on its fall.
    {"ModemStatusSource",
     {{W, U::IER, 0x08}, {IN, 0, CTS}, {R, U::IIR, 0x00}, {R, U::MSR, 0x11}, {R, U::IIR, 0x01},
      {R, U::MSR, 0x10}, {IN, 0, DSR | DCD}, {R, U::MSR, 0xAB}, {IN, 0, RI}, {R, U::MSR, 0x4A},
      {R, U::IIR, 0x01}, {IN, 0, 0}, {R, U::IIR, 0x00}, {R, U::MSR, 0x04}, {R, U::MSR, 0x00},
      {R, U::IIR, 0x01}}},
    // All four at once come out highest priority first, each cleared its way.
    {"Priority",
     {{W, U::LCR, 0x03}, {W, U::IER, 0x0F}, {IN, 0, CTS}, {RX, 0, 0x01}, {RX, 0, 0x02},
      {R, U::IIR, 0x06}, {R, U::LSR, 0x63}, {R, U::IIR, 0x04}, {R, U::RBR, 0x02}, {R, U::IIR, 0x02},
      {R, U::IIR, 0x00}, {R, U::MSR, 0x11}, {R, U::IIR, 0x01}}},
    // A disabled source shows nothing, but its condition stays.
    {"DisabledSourcesStayQuiet",
     {{W, U::LCR, 0x03}, {RX, 0, 0x33}, {IN, 0, DSR}, {R, U::IIR, 0x01}, {W, U::IER, 0x08}, {R, U::IIR, 0x00},
      {W, U::IER, 0x01}, {R, U::IIR, 0x04}, {R, U::MSR, 0x22}, {R, U::RBR, 0x33}}},
    // DLAB turns offsets 0 and 1 into the divisor latch; IER and RBR keep
    // their contents meanwhile.
    {"Dlab",
     {{W, U::LCR, 0x03}, {W, U::IER, 0x01}, {RX, 0, 0x55}, {W, U::LCR, 0x83}, {W, U::DLL, 0x30}, {W, U::DLM, 0x01},
      {R, U::DLL, 0x30}, {R, U::DLM, 0x01}, {R, U::LCR, 0x83}, {R, U::LSR, 0x61}, {W, U::LCR, 0x03},
      {R, U::IER, 0x01}, {R, U::RBR, 0x55}, {W, U::IER, 0x00}, {R, U::IER, 0x00}, {W, U::LCR, 0x83},
      {R, U::DLM, 0x01}, {W, U::LCR, 0x03}, {R, U::LCR, 0x03}}},
    // The interrupt output reaches the bus only with OUT2, and not in loopback.
    {"Out2Gating",
     {{W, U::LCR, 0x03}, {W, U::IER, 0x01}, {RX, 0, 0x41}, {R, U::IIR, 0x04}, {IRQ, 0, 0}, {W, U::MCR, 0x08}, {IRQ, 0, 1},
      {W, U::MCR, 0x03}, {IRQ, 0, 0}, {W, U::MCR, 0x0B}, {IRQ, 0, 1}, {W, U::MCR, 0x1B}, {IRQ, 0, 0},
      {W, U::MCR, 0x0B}, {IRQ, 0, 1}, {R, U::RBR, 0x41}, {IRQ, 0, 0}}},
    // Loopback: RTS->CTS, DTR->DSR, OUT1->RI, OUT2->DCD with deltas, TxD->RxD
    // inside the chip; the line's inputs and bytes are not seen meanwhile.
    {"LoopbackWiring",
     {{W, U::LCR, 0x03}, {IN, 0, CTS | DSR | DCD}, {R, U::MSR, 0xBB}, {W, U::MCR, 0x10}, {R, U::MSR, 0x0B},
      {W, U::MCR, 0x11}, {R, U::MSR, 0x22}, {W, U::MCR, 0x12}, {R, U::MSR, 0x13}, {W, U::MCR, 0x14},
      {R, U::MSR, 0x41}, {W, U::MCR, 0x18}, {R, U::MSR, 0x8C}, {W, U::MCR, 0x10}, {R, U::MSR, 0x08},
      {RX, 0, 0x77}, {R, U::LSR, 0x60}, {W, U::THR, 0x5A}, {R, U::LSR, 0x00}, {WAIT, 0, 2},
      {R, U::LSR, 0x61}, {R, U::RBR, 0x5A}, {W, U::MCR, 0x00}, {R, U::MSR, 0xBB}}},
    // The scratch register holds whatever is written.
    {"Scratch", {{W, U::SCR, 0xA5}, {R, U::SCR, 0xA5}, {W, U::SCR, 0x00}, {R, U::SCR, 0x00}}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, UartScript, testing::ValuesIn(scripts),
                         [](const testing::TestParamInfo<Script>& i) { return std::string(i.param.name); });

TEST(Uart, Out2RaisesIrq4AtThePic) {
    Rig rig;
    rig.run({{W, U::IER, 0x01}, {W, U::MCR, 0x08}, {RX, 0, 0x41}});
    EXPECT_TRUE(rig.m.pic().irr() & 0x10) << "IRQ4 requested (masked, so still pending)";
}

TEST(Uart, LoopbackKeepsTheLineInactive) {
    Rig rig;
    rig.run({{W, U::LCR, 0x03}, {W, U::MCR, 0x03}});
    EXPECT_TRUE(rig.plug.outputs.dtr && rig.plug.outputs.rts);
    rig.run({{W, U::MCR, 0x13}, {W, U::LCR, 0x43}, {W, U::THR, 0x11}, {WAIT, 0, 2}});
    EXPECT_FALSE(rig.plug.outputs.dtr || rig.plug.outputs.rts || rig.plug.outputs.brk);
    EXPECT_TRUE(rig.plug.sent.empty());
    rig.run({{W, U::MCR, 0x03}});
    EXPECT_TRUE(rig.plug.outputs.dtr && rig.plug.outputs.rts && rig.plug.outputs.brk);
}

// A byte sent in another speed or word format arrives garbled, with FE; a
// different number of stop bits alone does not disturb a receiver.
TEST(Uart, MismatchedFormatGivesFramingError) {
    struct Case {
        CharFormat sent;
        uint8_t lsr, rbr;
    };
    const Case cases[] = {
        {{12, 0x03}, 0x61, 0x55},  // 9600 8N1, as the receiver
        {{12, 0x07}, 0x61, 0x55},  // 9600 8N2
        {{48, 0x03}, 0x69, 0x78},  // 2400 8N1: the receiver samples the slow start bit three times
        {{12, 0x1A}, 0x69, 0x55},  // 9600 7E1
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.m.start([&] {
            rig.m.out(0x3FB, 0x03);
            rig.u.line_rx(0x55, c.sent);
            EXPECT_EQ(Rig::hex(rig.m.in(0x3FD)), Rig::hex(c.lsr)) << int(c.sent.divisor) << "/" << int(c.sent.lcr_bits);
            EXPECT_EQ(Rig::hex(rig.m.in(0x3F8)), Rig::hex(c.rbr));
            EXPECT_EQ(Rig::hex(rig.m.in(0x3FD)), "60h") << "LSR read cleared FE";
        });
        ASSERT_TRUE(rig.m.run_until_done());
    }
}

TEST(Uart, BreakSetsBreakIndication) {
    Rig rig;
    rig.m.start([&] {
        rig.m.out(0x3FB, 0x03);
        rig.u.line_break();
        EXPECT_EQ(Rig::hex(rig.m.in(0x3FD)), "71h");
        EXPECT_EQ(rig.m.in(0x3F8), 0);
    });
    ASSERT_TRUE(rig.m.run_until_done());
}

TEST(Uart, PeekHasNoSideEffects) {
    Rig rig;
    rig.run({{W, U::LCR, 0x03}, {W, U::IER, 0x0F}, {IN, 0, CTS}, {RX, 0, 0x01}, {RX, 0, 0x02}});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.u.peek(U::IIR), 0x06);
        EXPECT_EQ(rig.u.peek(U::LSR), 0x63);
        EXPECT_EQ(rig.u.peek(U::MSR), 0x11);
        EXPECT_EQ(rig.u.peek(U::RBR), 0x02);
        EXPECT_EQ(rig.m.io().peek(0x3FD), 0x63);
    }
}

TEST(Uart, AbsentUartReadsFF) {
    Machine m;
    ComPorts::Config cfg = ComPorts::standard();
    cfg.ports[1].present = false;
    ComPorts& ports = ComPorts::install(m, cfg);
    EXPECT_EQ(ports.uart(2), nullptr);
    m.start([&] {
        for (uint16_t p = 0x2F8; p <= 0x2FF; ++p) EXPECT_EQ(m.in(p), 0xFF) << std::hex << p;
        m.out(0x2FB, 0x03);
        EXPECT_EQ(m.in(0x2FB), 0xFF);
        EXPECT_EQ(m.in(0x3FA), 0x01) << "COM1 is there";
    });
    ASSERT_TRUE(m.run_until_done());
}

TEST(Uart, The8250HasNoScratchRegister) {
    Rig rig(UartChip::ns8250);
    rig.run({{W, U::SCR, 0x5A}, {R, U::SCR, 0xFF}, {W, U::FCR, 0x01}, {R, U::IIR, 0x01}});
}

// ---- 16550A FIFO -----------------------------------------------------------

TEST(Uart16550, FifoOffByDefaultAndOnlyOnThe16550) {
    Rig r16450;
    r16450.run({{W, U::FCR, 0x01}, {R, U::IIR, 0x01}});
    Rig r16550(UartChip::ns16550a);
    r16550.run({{R, U::IIR, 0x01}, {W, U::FCR, 0x01}, {R, U::IIR, 0xC1}, {W, U::FCR, 0x00}, {R, U::IIR, 0x01}});
}

TEST(Uart16550, TriggerLevelAndTimeout) {
    Rig rig(UartChip::ns16550a);
    rig.run({{W, U::LCR, 0x03}, {W, U::FCR, 0x47}, {W, U::IER, 0x01},  // trigger at 4
             {RX, 0, 1}, {RX, 0, 2}, {RX, 0, 3}, {R, U::IIR, 0xC1}, {R, U::LSR, 0x61},
             {WAIT, 0, 3}, {R, U::IIR, 0xC1}, {WAIT, 0, 2}, {R, U::IIR, 0xCC},  // four character times
             {R, U::RBR, 1}, {R, U::IIR, 0xC1}, {RX, 0, 4}, {RX, 0, 5}, {R, U::IIR, 0xC4},
             {R, U::RBR, 2}, {R, U::RBR, 3}, {R, U::RBR, 4}, {R, U::RBR, 5}, {R, U::LSR, 0x60},
             {R, U::IIR, 0xC1}});
}

TEST(Uart16550, FifoOverrunKeepsSixteen) {
    Rig rig(UartChip::ns16550a);
    std::vector<Step> s = {{W, U::LCR, 0x03}, {W, U::FCR, 0x01}};
    for (int i = 0; i < 17; ++i) s.push_back({RX, 0, 0x40 + i});
    s.push_back({R, U::LSR, 0x63});
    for (int i = 0; i < 16; ++i) s.push_back({R, U::RBR, 0x40 + i});
    s.push_back({R, U::LSR, 0x60});
    rig.run(s);
}

TEST(Uart16550, TransmitFifoSendsBackToBack) {
    Rig rig(UartChip::ns16550a);
    std::vector<Step> s = {{W, U::LCR, 0x03}, {W, U::FCR, 0x07}};
    for (int i = 0; i < 16; ++i) s.push_back({W, U::THR, i});
    s.push_back({R, U::LSR, 0x00});
    s.push_back({WAIT, 0, 15});
    s.push_back({R, U::LSR, 0x20});
    s.push_back({WAIT, 0, 1});
    s.push_back({R, U::LSR, 0x60});
    rig.run(s);
    ASSERT_EQ(rig.plug.sent.size(), 16u);
    Nanos ct = CharFormat{12, 3}.char_time();
    for (size_t i = 1; i < 16; ++i) EXPECT_EQ(rig.plug.sent[i].start - rig.plug.sent[i - 1].start, ct);
}

}  // namespace
