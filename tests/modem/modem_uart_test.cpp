// The built-in modem on a real 8250 of a simulated PC, driven the way a DOS
// program drives it: port writes and reads, millisecond pauses.
#include <gtest/gtest.h>

#include <string>

#include "platform/com_ports.h"
#include "platform/machine.h"
#include "platform/plugs/hayes_modem.h"
#include "platform/uart8250.h"

namespace {

using namespace pc;

constexpr uint16_t COM1 = 0x3F8;

class ModemOnUart : public ::testing::Test {
protected:
    void SetUp() override {
        ports = &ComPorts::install(m);
        modem = &static_cast<HayesModem&>(ports->plug(1, std::make_unique<HayesModem>()));
    }

    // Program-side helpers: they run on the machine's fiber. Every pause
    // polls the receiver each millisecond, as a receive loop would, and keeps
    // what came.
    void pause(int ms) {
        for (int i = 0; i < ms; ++i) {
            while (m.in(COM1 + 5) & 0x01) rx += char(m.in(COM1));
            m.idle_until(m.now() + 1 * MS);
        }
    }
    void set_speed(uint16_t divisor) {
        m.out(COM1 + 3, 0x83);
        m.out(COM1 + 0, uint8_t(divisor));
        m.out(COM1 + 1, uint8_t(divisor >> 8));
        m.out(COM1 + 3, 0x03);
    }
    void send(uint8_t b) {
        while (!(m.in(COM1 + 5) & 0x20)) pause(1);
        m.out(COM1, b);
    }
    // A command paced at 80 ms per character, then the carriage return.
    void command(const std::string& text) {
        for (char c : text) {
            send(uint8_t(c));
            pause(80);
        }
        send('\r');
    }
    // Everything that arrived until `ms` from now.
    std::string collect(int ms) {
        pause(ms);
        std::string s;
        s.swap(rx);
        return s;
    }
    void run(std::function<void()> body) {
        m.start(std::move(body));
        ASSERT_TRUE(m.run_until_done(600 * SEC));
        ASSERT_TRUE(m.faults().empty()) << m.faults()[0].message;
    }

    Machine m;
    ComPorts* ports = nullptr;
    HayesModem* modem = nullptr;
    std::string rx;
};

TEST_F(ModemOnUart, AnswersCommandsAtTheSpeedTheUartSpeaks) {
    run([&] {
        m.out(COM1 + 4, 0x0B);
        for (uint16_t divisor : {48, 96, 384}) {  // 2400, 1200, 300 bps
            set_speed(divisor);
            command("ATI0");
            EXPECT_EQ(collect(2000), "ATI0\r\r\n240\r\n\r\nOK\r\n") << divisor;
        }
        // No overrun or framing error along the way.
        EXPECT_EQ(m.in(COM1 + 5) & 0x1E, 0);
    });
}

TEST_F(ModemOnUart, ModemStatusLinesFollowPowerAndCarrier) {
    run([&] {
        set_speed(48);
        m.out(COM1 + 4, 0x0B);
        m.in(COM1 + 6);
        uint8_t msr = m.in(COM1 + 6);
        EXPECT_EQ(msr & 0xF0, 0x30) << "CTS and DSR, no carrier, no ring";
        command("AT E1 M1 Q0 X0 V1 S16=1 C1 D");
        std::string reply = collect(2500);
        EXPECT_NE(reply.find("CONNECT"), std::string::npos) << reply;
        msr = m.in(COM1 + 6);
        EXPECT_EQ(msr & 0x88, 0x88) << "carrier up, and its change noted";
        // The self test sends every byte back.
        std::string back;
        for (int b = 1; b <= 254; ++b) {
            send(uint8_t(b));
            std::string got = collect(19);
            ASSERT_EQ(got.size(), 1u) << b;
            back += got;
        }
        for (int b = 1; b <= 254; ++b) EXPECT_EQ(uint8_t(back[b - 1]), b);
        // DTR off hangs up.
        m.out(COM1 + 4, 0x0A);
        pause(100);
        msr = m.in(COM1 + 6);
        EXPECT_EQ(msr & 0x88, 0x08) << "carrier gone";
        m.out(COM1 + 4, 0x0B);
        EXPECT_NE(collect(100).find("NO CARRIER"), std::string::npos);
        EXPECT_EQ(modem->state(), HayesModem::State::command);
        modem->set_power(false);
        EXPECT_EQ(m.in(COM1 + 6) & 0xF0, 0);
    });
}

TEST_F(ModemOnUart, EscapeWithTheDriversTiming) {
    run([&] {
        set_speed(48);
        m.out(COM1 + 4, 0x0B);
        command("ATS16=1A");
        collect(3000);
        ASSERT_EQ(modem->state(), HayesModem::State::online);
        // Pause, three pluses back to back, pause: command mode, call kept.
        pause(2500);
        for (int i = 0; i < 3; ++i) send('+');
        EXPECT_EQ(collect(2500), "+++\r\nOK\r\n");
        command("AT S16=0");
        EXPECT_EQ(collect(500), "AT S16=0\r\r\nOK\r\n");
        EXPECT_TRUE(m.in(COM1 + 6) & 0x80);
    });
}

}  // namespace
