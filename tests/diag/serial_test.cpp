/*
 * Exercises the serial layer of a TestVandrel on an emulated PC and checks what reaches the
 * hardware: UART registers, interrupt controller, vectors, BIOS calls and the receive queue. Each
 * test builds its own Rig and hands it a program body to run; values that hold only while the port
 * is open are read inside that body, the lasting ones after it. Port spies and UART taps log
 * accesses and bytes with emulated times, so both the order and the pacing of the code can be
 * checked. Received bytes come from a loopback plug, which returns what was sent, or from the
 * built-in modem.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/plugs/hayes_modem.h"
#include "platform/plugs/loopback_plug.h"
#include "tests/diag/rig.h"

using namespace diag_test;
using pc::MS;
using pc::SEC;

namespace {

// A port address where something answers but its transmitter never gets
// ready: LSR always reads 0.
class DeadTransmitter : public pc::IoDevice {
public:
    // A zero LSR keeps bit 5, transmitter holding register empty, clear, so code that polls for it
    // can end only by its own timeout.
    uint8_t io_read(uint16_t) override { return 0; }
    void io_write(uint16_t, uint8_t) override {}
    uint8_t io_peek(uint16_t) const override { return 0; }
};

TEST(UartAccess, DivisorFor19200KeepsTheLineFormatAndIerStaysReachable) {
    Rig rig;
    rig.run([&](TestVandrel& v) {
        v.serial.port_base = 0x3F8;
        // 0x1B means 8 data bits, 1 stop bit and even parity, with DLAB (bit 7) clear. Being
        // different from the usual 0x03, it shows that setting the divisor puts the old format
        // back instead of writing a fixed one.
        v.serial.uart_write_lcr(0x1B);
        v.serial.uart_write_ier(0x05);
        v.serial.uart_set_divisor_19200();
        EXPECT_EQ(v.serial.uart_read_lcr(), 0x1B);
        EXPECT_EQ(rig.uart(1).divisor(), 6);
        // Leave DLAB set behind, as a divisor write might: IER is still IER.
        v.serial.uart_write_lcr(0x9B);
        // With DLAB set, offset 1 is the high byte of the divisor and not IER, so the IER access
        // has to clear bit 7 first. That is why LCR then reads 0x9B & 0x7F = 0x1B.
        EXPECT_EQ(v.serial.uart_read_ier(), 0x05);
        EXPECT_EQ(v.serial.uart_read_lcr(), 0x1B);
        v.serial.uart_write_ier(0);
        EXPECT_EQ(v.serial.uart_read_ier(), 0);
        v.serial.uart_write_ier(1);
        EXPECT_EQ(v.serial.uart_read_ier(), 1);
    });
}

TEST(PicAccess, UnmaskChecksAStuckMaskThreeTimes) {
    for (bool stuck : {false, true}) {
        Rig rig;
        rig.m.pic().set_imr(0xB8);
        rig.m.pic().set_imr_stuck(stuck);
        PortSpy spy(rig.m, 0x21, 0x21);
        rig.run([&](TestVandrel& v) { v.serial.pic_unmask_irq(4); });
        SCOPED_TRACE(stuck);
        // A mask that takes the change needs one read, one write and one read-back. A stuck one
        // gives four of each, which fits the first read and write followed by three failed checks,
        // each with another write.
        EXPECT_EQ(spy.count(false, 0x21), stuck ? 4 : 2);
        EXPECT_EQ(spy.count(true, 0x21), stuck ? 4 : 1);
        // Entry 0 is the read of the old mask and entry 1 the first write: 0xB8 & ~0x10 = 0xA8.
        EXPECT_EQ(spy.log[1].value, 0xA8) << "bit 4 cleared, the rest kept";
        EXPECT_EQ(rig.m.pic().imr(), stuck ? 0xB8 : 0xA8);
    }
}

TEST(PicAccess, MaskAndEndOfInterrupt) {
    Rig rig;
    PortSpy spy(rig.m, 0x20, 0x21);
    rig.run([&](TestVandrel& v) {
        rig.m.pic().set_imr(0xA0);
        v.serial.pic_mask_irq(3);
        EXPECT_EQ(v.serial.pic_read_mask(), 0xA8);
        v.serial.pic_eoi();
    });
    // Calling back() on an empty log would be undefined, so this has to stop the test first. The
    // last access is the end of interrupt because pic_eoi is the last call in the body.
    ASSERT_FALSE(spy.log.empty());
    EXPECT_TRUE(spy.log.back().write);
    EXPECT_EQ(spy.log.back().port, 0x20);
    EXPECT_EQ(spy.log.back().value, 0x20);
    EXPECT_EQ(spy.count(false, 0x21), 2) << "mask: one read, no read-back; then the read";
}

TEST(Vectors, SavedAndRestoredWordByWord) {
    Rig rig;
    rig.run([&](TestVandrel& v) {
        rig.m.set_vector(0x0B, pc::FarPtr{0x1111, 0x2222});
        rig.m.set_vector(0x0C, pc::FarPtr{0x3333, 0x4444});
        v.serial.irq_vectors_save();
        // The save area holds the two words of vector 0Bh first and then those of 0Ch, in the
        // order of the FarPtr fields.
        EXPECT_EQ(v.serial.saved_irq_vectors[0], 0x1111);
        EXPECT_EQ(v.serial.saved_irq_vectors[1], 0x2222);
        EXPECT_EQ(v.serial.saved_irq_vectors[2], 0x3333);
        EXPECT_EQ(v.serial.saved_irq_vectors[3], 0x4444);
        rig.m.set_vector(0x0C, pc::FarPtr{0x5555, 0x6666});
        // Vector 0Bh fills 0x2C to 0x2F (0x0B * 4), so 0x2E is its upper word. Restore has to mend
        // this half-changed vector as well as the fully replaced 0Ch.
        rig.m.mem().wr16(0x002E, 0x7777);  // half of vector 0Bh
        v.serial.irq_vectors_restore();
    });
    EXPECT_EQ(rig.m.vector(0x0B), (pc::FarPtr{0x1111, 0x2222}));
    EXPECT_EQ(rig.m.vector(0x0C), (pc::FarPtr{0x3333, 0x4444}));
}


TEST(PortSetBaud, BiosInitBytesAndDivisors) {
    struct Case {
        unsigned speed;
        uint8_t init;
        uint16_t divisor;
    };
    // The divisor is 115200 / speed, for example 115200 / 300 = 384. The top three bits of the
    // init byte are the BIOS speed code and the low bits, 0x03, mean 8 data bits, no parity, 1
    // stop bit. The BIOS code ends at 9600, so 19200 sends the 9600 byte and then needs divisor 6
    // written directly. The unsupported 110 is treated as 2400.
    for (Case c : {Case{300, 0x43, 384}, Case{1200, 0x83, 96}, Case{2400, 0xA3, 48},
                   Case{4800, 0xC3, 24}, Case{9600, 0xE3, 12}, Case{19200, 0xE3, 6},
                   Case{110, 0xA3, 48}}) {
        Rig rig;
        std::vector<uint8_t> bytes;
        pc::FarPtr old = rig.m.vector(0x14);
        pc::FarPtr spy{0x0010, 0x9000};
        // The spy notes AL of each initialise call (AH = 0) and passes the call on to the old
        // handler, so the BIOS still programs the UART and the divisor below is a real result. The
        // old vector must be read before set_vector, or the spy would call itself.
        rig.m.bind(spy, [&](pc::Regs& r) {
            if (r.ah == 0) bytes.push_back(r.al);
            rig.m.call_as_interrupt(old, r);
        }, "int 14h spy");
        rig.m.set_vector(0x14, spy);
        rig.run([&](TestVandrel& v) { v.serial.port_set_baud(c.speed, 2); });
        SCOPED_TRACE(c.speed);
        ASSERT_EQ(bytes.size(), 1u);
        EXPECT_EQ(bytes[0], c.init);
        EXPECT_EQ(rig.uart(2).divisor(), c.divisor);
        // Bit 7 is DLAB and is left out of the comparison; only the line format counts here.
        EXPECT_EQ(rig.uart(2).peek(3) & 0x7F, 0x03);
    }
}

TEST(PortOpen, OrderOfWritesAndTheOpenState) {
    Rig rig;
    rig.m.pic().set_imr(0xB8);
    PortSpy pic(rig.m, 0x20, 0x21);
    PortSpy uart(rig.m, 0x3F8, 0x3FF);
    pc::FarPtr vector_at_unmask{};
    bool unmasked_before_vector = false;
    rig.run([&](TestVandrel& v) {
        v.serial.port_open(2400, 1);
        // The IRQ was unmasked before the handler went in.
        for (auto& a : pic.log)
            if (a.write && a.port == 0x21 && !(a.value & 0x10)) {
                unmasked_before_vector = true;
                break;
            }
        vector_at_unmask = rig.m.vector(0x0C);
        EXPECT_TRUE(rig.m.is_bound(vector_at_unmask)) << "vector 0Ch leads to the receive handler";
        EXPECT_EQ(v.serial.port_base, 0x3F8);
    });
    EXPECT_TRUE(unmasked_before_vector);
    EXPECT_EQ(rig.m.pic().imr() & 0x10, 0);
    EXPECT_EQ(rig.uart(1).peek(1), 0x01) << "only the received-data interrupt";
    // 0x0B is DTR, RTS and OUT2. On a PC, OUT2 lets the UART's interrupt through to the interrupt
    // controller, so without it no received byte would raise an IRQ.
    EXPECT_EQ(rig.uart(1).peek(4), 0x0B);
    EXPECT_EQ(rig.uart(1).divisor(), 48);

    // The UART writes after the BIOS set-up: IER, then the DTR cycle.
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    pc::Nanos mcr07 = 0, mcr0b = 0, ier_at = 0, mcr_off = 0;
    // The times of IER and of the two DTR-on values keep the last matching write, while mcr_off
    // keeps the first MCR write with DTR clear. Comparing mcr_off with ier_at therefore also shows
    // that DTR was not dropped before IER was set.
    for (auto& a : uart.log) {
        if (!a.write) continue;
        writes.push_back({uint16_t(a.port - 0x3F8), a.value});
        if (a.port == 0x3F9 && a.value == 1) ier_at = a.at;
        if (a.port == 0x3FC && a.value == 0x07) mcr07 = a.at;
        if (a.port == 0x3FC && a.value == 0x0B) mcr0b = a.at;
        if (a.port == 0x3FC && !(a.value & 1) && !mcr_off) mcr_off = a.at;
    }
    ASSERT_GE(writes.size(), 4u);
    auto tail = std::vector(writes.end() - 4, writes.end());
    EXPECT_EQ(tail[0], (std::pair<uint16_t, uint8_t>{1, 0x01}));
    EXPECT_EQ(tail[1].first, 4) << "DTR off";
    EXPECT_EQ(tail[1].second & 1, 0);
    EXPECT_EQ(tail[2], (std::pair<uint16_t, uint8_t>{4, 0x07}));
    EXPECT_EQ(tail[3], (std::pair<uint16_t, uint8_t>{4, 0x0B}));
    EXPECT_GT(mcr_off, ier_at);
    // DTR stays low for one second, and a further second passes between 0x07 and the final 0x0B.
    EXPECT_NEAR(double(mcr07 - mcr_off) / MS, 1000, 1);
    EXPECT_NEAR(double(mcr0b - mcr07) / MS, 1000, 1);
    // An end of interrupt between IER and the DTR cycle.
    bool eoi = false;
    // Only the time of a write to port 0x20 is tested, not its value; both ends of the window
    // count.
    for (auto& a : pic.log) eoi |= a.write && a.port == 0x20 && a.at >= ier_at && a.at <= mcr_off;
    EXPECT_TRUE(eoi);
}

TEST(PortOpen, PortThreeAndOutOfRangePortNumbers) {
    struct Case {
        int port;
        uint16_t base;
        uint8_t vector;
        uint8_t irq_bit;
    };
    pc::ComPorts::Config cfg = pc::ComPorts::standard();
    cfg.ports[2] = pc::ComPorts::standard_port(3);
    // Port 3 shares IRQ 4 and vector 0Ch with port 1, and port 4 shares IRQ 3 and vector 0Bh with
    // port 2. Numbers outside 1 to 4, here 7 and 0, fall back to port 1. Port 4 is not configured,
    // so its base is 0, yet its IRQ is still unmasked and its handler installed.
    for (Case c : {Case{3, 0x3E8, 0x0C, 0x10}, Case{7, 0x3F8, 0x0C, 0x10}, Case{0, 0x3F8, 0x0C, 0x10},
                   Case{2, 0x2F8, 0x0B, 0x08}, Case{4, 0, 0x0B, 0x08}}) {
        Rig rig(cfg);
        pc::FarPtr other_before = rig.m.vector(c.vector == 0x0C ? 0x0B : 0x0C);
        uint16_t base = 0;
        bool bound = false;
        rig.run([&](TestVandrel& v) {
            v.serial.port_open(9600, c.port);
            base = v.serial.port_base;
            bound = rig.m.is_bound(rig.m.vector(c.vector));
        });
        SCOPED_TRACE(c.port);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(rig.m.pic().imr() & c.irq_bit, 0);
        EXPECT_TRUE(bound);
        EXPECT_EQ(rig.m.vector(c.vector == 0x0C ? 0x0B : 0x0C), other_before);
    }
}

TEST(PortClose, LeavesThePortSilentAndTheVectorsBack) {
    Rig rig;
    pc::FarPtr v0b = rig.m.vector(0x0B), v0c = rig.m.vector(0x0C);
    rig.run([&](TestVandrel& v) {
        v.serial.port_open(2400, 1);
        v.serial.port_close();
        v.serial.port_close();  // a second close repeats the same writes harmlessly
    });
    // MCR 0 drops DTR, RTS and OUT2 and IER 0 turns off the UART's interrupt sources; the mask bit
    // then closes IRQ 4 at the controller too.
    EXPECT_EQ(rig.uart(1).peek(4), 0);
    EXPECT_EQ(rig.uart(1).peek(1), 0);
    EXPECT_NE(rig.m.pic().imr() & 0x10, 0);
    EXPECT_EQ(rig.m.vector(0x0B), v0b);
    EXPECT_EQ(rig.m.vector(0x0C), v0c);
    EXPECT_TRUE(rig.m.interrupts_enabled());
}

TEST(ReceiveQueue, EmptyIsMinusOneAndAReceivedNulIsZero) {
    Rig rig;
    rig.plug<pc::LoopbackPlug>(1);
    rig.run([&](TestVandrel& v) {
        v.serial.port_open(9600, 1);
        // The value -1 marks an empty queue, which leaves 0 free to stand for a received NUL byte.
        EXPECT_EQ(v.serial.rxq_get(), -1);
        EXPECT_EQ(v.serial.rxq_has_data(), 0);
        EXPECT_EQ(v.serial.uart_send_byte(0), 0);
        EXPECT_EQ(v.serial.uart_send_byte('A'), 0);
        // Two characters at 9600 bps take about 2 ms, so 20 ms is ample for both to come back and
        // be queued.
        v.serial.pause(20);
        EXPECT_EQ(v.serial.rxq_has_data(), 1);
        EXPECT_EQ(v.serial.rxq_get(), 0);
        EXPECT_EQ(v.serial.rxq_get(), 'A');
        EXPECT_EQ(v.serial.rxq_get(), -1);
        v.serial.port_close();
    });
}

TEST(ReceiveQueue, FlushKeepsTheReplyTextOnlyResetClearsIt) {
    Rig rig;
    rig.plug<pc::LoopbackPlug>(1);
    rig.run([&](TestVandrel& v) {
        v.serial.port_open(9600, 1);
        // The loopback returns the command's own letters and its CR, so "OK\r" gets into the reply
        // text without a modem.
        v.serial.modem_send_command("OK");
        v.serial.pause(20);
        EXPECT_TRUE(v.serial.rx_text_contains("OK\r"));
        v.serial.rxq_flush();
        EXPECT_EQ(v.serial.rxq_has_data(), 0);
        EXPECT_TRUE(v.serial.rx_text_contains("OK"));
        v.serial.rxq_reset(4096);
        EXPECT_FALSE(v.serial.rx_text_contains("OK"));
        v.serial.port_close();
    });
}

TEST(ReceiveQueue, AFullQueueDropsNewBytesAndKeepsItsText) {
    Rig rig;
    rig.plug<pc::LoopbackPlug>(1);
    rig.run([&](TestVandrel& v) {
        v.serial.port_open(19200, 1);
        // The queue takes 4095 bytes at most. The 300 that follow must change neither the position
        // nor the text, so the search for "b" finds nothing.
        for (int i = 0; i < 4095; ++i) v.serial.uart_send_byte('a');
        for (int i = 0; i < 300; ++i) v.serial.uart_send_byte('b');
        v.serial.pause(20);
        EXPECT_EQ(v.serial.rx_position(), 4095);
        EXPECT_EQ(v.serial.rx_text_length(), 4095);
        EXPECT_FALSE(v.serial.rx_text_contains("b"));
        int got = 0;
        while (v.serial.rxq_get() == 'a') ++got;
        EXPECT_EQ(got, 4095);
        // Room again: the next byte is stored at the wrap-around.
        v.serial.uart_send_byte('c');
        v.serial.pause(20);
        EXPECT_EQ(v.serial.rxq_get(), 'c');
        v.serial.port_close();
    });
    // A bit left in the in-service register would hold back further interrupts of that priority
    // and lower, and dropped bytes need their end of interrupt as much as stored ones.
    EXPECT_EQ(rig.m.pic().isr(), 0) << "every interrupt ended with its end of interrupt";
}

TEST(ReceiveQueue, ServiceOnceTakesAPendingByteAndClearsStatus) {
    Rig rig;
    rig.plug<pc::LoopbackPlug>(1);
    rig.run([&](TestVandrel& v) {
        // Without port_open there is no receive handler, so the byte waits in the UART until
        // rx_service_once polls for it. The port base and the queue have to be set up by hand for
        // the same reason.
        v.serial.port_set_baud(9600, 1);
        v.serial.port_base = 0x3F8;
        v.serial.rxq_reset(4096);
        v.serial.uart_send_byte('Z');
        v.serial.pause(5);
        uint16_t lsr = v.serial.rx_service_once();
        EXPECT_EQ(lsr & 0x01, 0) << "the byte was taken";
        EXPECT_EQ(v.serial.rxq_get(), 'Z');
    });
}

TEST(ReplyCheck, FindsOkFromTheBuiltInModem) {
    Rig rig;
    rig.plug<pc::HayesModem>(1);
    // The starting values are the failing ones, so a body that ends early cannot pass by accident.
    bool ok = false, before = true;
    rig.run([&](TestVandrel& v) {
        v.serial.port_open(2400, 1);
        v.serial.rxq_reset(4096);
        v.serial.modem_send_command("AT");
        before = v.serial.rx_text_contains("OK");  // the reply takes a moment
        v.serial.pause(1000);
        // "AT\r" is the modem's echo of the command and "OK" its reply.
        ok = v.serial.rx_text_contains("AT\r") && v.serial.rx_text_contains("OK");
        v.serial.port_close();
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(ok);
}

TEST(ReceiveQueue, EchoWritesTheQueuedBytesAtTheCursor) {
    Rig rig;
    rig.plug<pc::LoopbackPlug>(1);
    rig.run([&](TestVandrel& v) {
        v.serial.port_open(9600, 1);
        // The arguments are column, then row: "ab" lands in row 3 from column 5, and CR LF takes
        // "cd" to column 1 of row 4.
        v.windows.con().cursor_goto(5, 3);
        for (char c : std::string("ab\r\ncd")) v.serial.uart_send_byte(uint8_t(c));
        v.serial.pause(20);
        v.serial.rxq_echo();
        EXPECT_EQ(v.serial.rxq_has_data(), 0);
        v.serial.port_close();
    });
    EXPECT_EQ(text_at(rig.m, 3, 5, 2), "ab");
    EXPECT_EQ(text_at(rig.m, 4, 1, 2), "cd");
}

TEST(Sending, ADeadTransmitterTimesOutEveryByte) {
    Rig rig;
    DeadTransmitter dead;
    rig.m.io().claim(0x3F8, 0x3FF, &dead);
    pc::Nanos took = 0;
    int result = 0;
    rig.run([&](TestVandrel& v) {
        v.serial.port_base = 0x3F8;
        pc::Nanos t0 = rig.m.now();
        result = v.serial.modem_send_command("AT");
        took = rig.m.now() - t0;
    });
    EXPECT_EQ(result, -1);
    // The total fits a timeout of about 2 s for each of A, T and CR plus two 80 ms pauses: 3 * 2 +
    // 2 * 0.08 = 6.16. A failed byte does not cut the command short.
    EXPECT_NEAR(double(took) / SEC, 6.16, 0.15);
    // The device is declared after the rig and so is destroyed before it; releasing the range
    // keeps the rig from holding a pointer to a dead object.
    rig.m.io().release(0x3F8, 0x3FF);
}

TEST(Sending, CommandsArePacedAt80MsACharacter) {
    Rig rig;
    std::vector<std::pair<pc::Nanos, uint8_t>> sent;
    rig.uart(1).add_tap([&](pc::Nanos at, bool tx, uint8_t b) {
        if (tx) sent.push_back({at, b});
    });
    rig.run([&](TestVandrel& v) {
        v.serial.port_set_baud(2400, 1);
        EXPECT_EQ(v.serial.modem_send_command("ATZ"), 0);
    });
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].second, 13);
    // At 2400 bps a character takes about 4.2 ms. A gap of 80 to 82 ms means that this time runs
    // within the pause and is not added to it.
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(double(sent[i].first - sent[i - 1].first) / MS, 81, 1);
}

TEST(Sending, EscapeAndHardResetTiming) {
    Rig rig;
    std::vector<std::pair<pc::Nanos, uint8_t>> sent;
    rig.uart(1).add_tap([&](pc::Nanos at, bool tx, uint8_t b) {
        if (tx) sent.push_back({at, b});
    });
    pc::Nanos t0 = 0, t1 = 0;
    rig.run([&](TestVandrel& v) {
        v.serial.port_set_baud(2400, 1);
        t0 = rig.m.now();
        v.serial.modem_hard_reset();
        t1 = rig.m.now();
        EXPECT_EQ(v.serial.uart_read_mcr() & 1, 1) << "DTR on again";
    });
    std::string text;
    for (auto& s : sent) text += char(s.second);
    // No CR follows the escape: a modem in command mode would take one as the end of a line, and
    // here the reset command comes directly after the three plus signs.
    EXPECT_EQ(text, "+++ATZ\r");
    // The first plus sign goes out after 1 s and then 2.5 s of waiting. The Hayes escape is
    // recognised only when the line has been idle around it.
    EXPECT_NEAR(double(sent[0].first - t0) / MS, 1000 + 2500, 5);
    EXPECT_NEAR(double(t1 - t0) / SEC, 1 + 2.5 + 2.5 + 3 + 0.25, 0.1);
}

}  // namespace
