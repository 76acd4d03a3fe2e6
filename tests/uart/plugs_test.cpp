// What is plugged into a port: nothing, a loopback plug, a null-modem cable
// to another PC; and the line monitor that watches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/com_ports.h"
#include "platform/line_monitor.h"
#include "platform/machine.h"
#include "platform/plugs/loopback_plug.h"
#include "platform/plugs/none.h"
#include "platform/plugs/null_modem.h"
#include "platform/simulation.h"
#include "platform/uart8250.h"

using namespace pc;

namespace {

using U = Uart8250;

// Setting DLAB (0x80) turns the first two offsets into the divisor latch, and 12 gives 115200 / 12
// = 9600 bps. The write of 0x03 must come last: it selects 8N1 and also clears DLAB, without which
// the next byte written to the base would change the divisor instead of being sent.
void set_9600_8n1(Machine& m, uint16_t base) {
    m.out(uint16_t(base + U::LCR), 0x80);
    m.out(uint16_t(base + U::DLL), 12);
    m.out(uint16_t(base + U::DLM), 0);
    m.out(uint16_t(base + U::LCR), 0x03);
}

TEST(NonePlug, AllInputsLow) {
    Machine m;
    ComPorts& ports = ComPorts::install(m);
    LoopbackPlug loop;
    // Plugged in by address, so the test keeps ownership; the calls with a unique_ptr hand the
    // plug over.
    ports.plug(1, &loop);
    m.start([&] { m.out(0x3FC, 0x03); });
    ASSERT_TRUE(m.run_until_done());
    EXPECT_EQ(ports.uart(1)->peek(U::MSR) & 0xF0, 0xF0);
    ports.plug(1, std::make_unique<NonePlug>());
    // Nobody has read MSR, so the change bits for CTS, DSR and DCD are still set from the rise.
    // Only TERI (0x04) needs the fall, which completes 0x0F.
    EXPECT_EQ(ports.uart(1)->peek(U::MSR), 0x0F) << "every input fell; RI's fall shows as TERI";
}

TEST(LoopbackPlug, WiresTxToRxAndTheControlLines) {
    Machine m;
    ComPorts& ports = ComPorts::install(m);
    ports.plug(1, std::make_unique<LoopbackPlug>());
    m.start([&] {
        set_9600_8n1(m, 0x3F8);
        // Reading MSR clears its change bits, so the next value shows only what the DTR write
        // causes.
        m.in(0x3FE);
        m.out(0x3FC, 0x01);  // DTR -> DSR, DCD, RI
        // 0xE0 is DCD, RI and DSR up; 0x0A is the change bits of DCD and DSR. RI has no change bit
        // here because it reports only its fall.
        EXPECT_EQ(m.in(0x3FE), 0xEA);
        m.out(0x3FC, 0x02);  // RTS -> CTS
        // Writing 0x02 raises RTS and drops DTR at once: CTS is up (0x10), and all four change
        // bits are set, RI's by its fall.
        EXPECT_EQ(m.in(0x3FE), 0x1F);
        m.out(0x3F8, 0xC3);
        m.idle_until(m.now() + 2 * CharFormat{12, 3}.char_time());
        EXPECT_EQ(m.in(0x3FD), 0x61);
        EXPECT_EQ(m.in(0x3F8), 0xC3);
    });
    ASSERT_TRUE(m.run_until_done());
}

// Two machines joined from alpha's COM1 to beta's COM2, run by one simulation and recorded by one
// monitor. Member order matters: the port references need built machines, and the cable,
// simulation and monitor are destroyed before the machines they refer to.
struct TwoPcs {
    Machine a{Machine::Config{"alpha"}}, b{Machine::Config{"beta"}};
    ComPorts& pa = ComPorts::install(a);
    ComPorts& pb = ComPorts::install(b);
    NullModemCable cable;
    Simulation sim;
    LineMonitor monitor;
    TwoPcs() {
        cable.connect(pa, 1, pb, 2);
        sim.add(a);
        sim.add(b);
        cable.add_to(sim);
        monitor.watch(a);
        monitor.watch(b);
    }
};

TEST(NullModem, CrossesTheControlLines) {
    TwoPcs t;
    t.a.start([&] { t.a.out(0x3FC, 0x01); });  // DTR only
    t.b.start([&] { t.b.out(0x2FC, 0x02); });  // RTS only
    t.sim.run_for(10 * MS);
    // DSR is 0x20 and DCD 0x80, together 0xA0. CTS stays low because alpha never raised RTS.
    EXPECT_EQ(t.pb.uart(2)->peek(U::MSR) & 0xF0, 0xA0) << "alpha's DTR is beta's DSR and DCD";
    EXPECT_EQ(t.pa.uart(1)->peek(U::MSR) & 0xF0, 0x10) << "beta's RTS is alpha's CTS";
    EXPECT_EQ(t.pb.uart(2)->peek(U::MSR) & 0x0F, 0x0A) << "with deltas";
}

TEST(NullModem, ByteArrivesOneCharacterTimeAfterItStarted) {
    TwoPcs t;
    t.a.start([&] {
        set_9600_8n1(t.a, 0x3F8);
        // The pause gives beta time to set its own format before the byte arrives.
        t.a.idle_until(3 * MS);
        t.a.out(0x3F8, 0x5A);
    });
    uint8_t got = 0;
    Nanos seen = 0;
    t.b.start([&] {
        set_9600_8n1(t.b, 0x2F8);
        while (!(t.b.in(0x2FD) & 1)) {}
        // Taken as soon as DR shows and before RBR is read, so that it measures when the receiver
        // noticed the byte.
        seen = t.b.now();
        got = t.b.in(0x2F8);
    });
    t.sim.run_for(10 * MS);
    EXPECT_EQ(got, 0x5A);
    // One byte makes two entries, alpha's transmission and beta's reception.
    ASSERT_EQ(t.monitor.entries().size(), 2u);
    const auto& tx = t.monitor.entries()[0];
    const auto& rx = t.monitor.entries()[1];
    EXPECT_TRUE(tx.tx);
    EXPECT_FALSE(rx.tx);
    Nanos ct = CharFormat{12, 3}.char_time();
    EXPECT_GE(rx.at - tx.at, ct);
    EXPECT_LT(rx.at - tx.at, ct + 20 * US);
    EXPECT_LT(seen - rx.at, 20 * US) << "a polling receiver sees DR at once";
}

TEST(NullModem, SpeedMismatchArrivesWithFramingError) {
    TwoPcs t;
    t.a.start([&] {
        t.a.out(0x3FB, 0x80);
        t.a.out(0x3F8, 48);  // 2400
        t.a.out(0x3F9, 0);
        t.a.out(0x3FB, 0x03);
        t.a.out(0x3F8, 0x55);
    });
    t.b.start([&] { set_9600_8n1(t.b, 0x2F8); });
    t.sim.run_for(20 * MS);
    // At 2400 bps each bit lasts four of the receiver's. It takes the long start bit as its start
    // and three zeros, then 1111 and a 0. Its stop bit then falls in the second data bit of 0x55,
    // which is 0, hence the framing error.
    EXPECT_EQ(t.pb.uart(2)->peek(U::LSR) & (U::LSR_FE | U::LSR_DR), U::LSR_FE | U::LSR_DR);
}

TEST(NullModem, LatencyIsTheShorterCharacterTime) {
    TwoPcs t;
    t.a.start([&] { set_9600_8n1(t.a, 0x3F8); });
    t.b.start([&] {
        t.b.out(0x2FB, 0x80);
        t.b.out(0x2F8, 1);  // 115200
        t.b.out(0x2F9, 0);
        t.b.out(0x2FB, 0x03);
    });
    // Both programs must have set their divisors before the latency is asked for.
    t.sim.run_for(1 * MS);
    // Ten bits take about 1.04 ms at 9600 but about 87 microseconds at 115200, and the faster side
    // decides. The round is no longer than this, so a byte started in one round cannot be due at
    // the other PC within it.
    EXPECT_EQ(t.cable.cross_machine_latency(), (CharFormat{1, 3}.char_time()));
    EXPECT_EQ(t.sim.round_length(), (CharFormat{1, 3}.char_time()));
    NullModemCable loose;
    EXPECT_EQ(loose.cross_machine_latency(), NEVER) << "plugged into nothing, it joins no machines";
}

TEST(NullModem, UnpluggingDropsTheFarEndsInputs) {
    TwoPcs t;
    t.a.start([&] { t.a.out(0x3FC, 0x03); });
    t.sim.run_for(1 * MS);
    EXPECT_EQ(t.pb.uart(2)->peek(U::MSR) & 0xF0, 0xB0);
    t.pa.plug(1, nullptr);
    // Checked without running the simulation again, so the inputs must fall during the unplugging
    // itself.
    EXPECT_EQ(t.pb.uart(2)->peek(U::MSR) & 0xF0, 0x00);
}

TEST(NullModem, CableDestroyedBeforeOrAfterTheMachines) {
    {
        Machine a, b;
        auto& pa = ComPorts::install(a);
        auto& pb = ComPorts::install(b);
        {
            NullModemCable cable;
            cable.connect(pa, 1, pb, 1);
            ASSERT_EQ(pa.plugged(1), &cable.end_a());
            ASSERT_EQ(pb.plugged(1), &cable.end_b());
        }
        EXPECT_EQ(pa.plugged(1), nullptr) << "a gone cable leaves nothing plugged in";
        EXPECT_EQ(pb.plugged(1), nullptr);
        // The ports still take their outputs, with nothing to hand them to.
        a.out(0x3FC, 0x03);
        EXPECT_EQ(pa.uart(1)->peek(U::MCR), 0x03);
    }
    {
        NullModemCable cable;
        {
            Machine a, b;
            auto& pa = ComPorts::install(a);
            auto& pb = ComPorts::install(b);
            cable.connect(pa, 1, pb, 1);
            ASSERT_NE(cable.cross_machine_latency(), NEVER);
        }
        EXPECT_EQ(cable.cross_machine_latency(), NEVER) << "its machines gone, the cable joins none";
    }
}

TEST(LineMonitor, FormatsOneLinePerByte) {
    // The time is in nanoseconds and is cut, not rounded, to microseconds: 1,041,666,999 gives
    // 1041666.
    LineMonitor::Entry e{1'041'666'999, "alpha", 2, true, 0x0A};
    EXPECT_EQ(LineMonitor::format(e), "1041666 alpha COM2 tx 0A");
    e.tx = false;
    e.byte = 0xFF;
    EXPECT_EQ(LineMonitor::format(e), "1041666 alpha COM2 rx FF");
}

// Both PCs send at once, so within a round the second machine to run records
// bytes earlier than the first one's; the written log is in time order anyway.
TEST(LineMonitor, WritesTheLogInTimeOrder) {
    TwoPcs t;
    std::ostringstream sink, log;
    t.monitor.set_sink(&sink);
    auto sender = [](Machine& m, uint16_t base, Nanos start, const char* text) {
        set_9600_8n1(m, base);
        m.idle_until(start);
        for (const char* p = text; *p; ++p) {
            // Waits for THRE, bit 5 of LSR, so that no byte overwrites one still in the holding
            // register.
            while (!(m.in(uint16_t(base + 5)) & 0x20)) {}
            m.out(base, uint8_t(*p));
        }
    };
    t.a.start([&] { sender(t.a, 0x3F8, 2 * MS, "abc"); });
    t.b.start([&] { sender(t.b, 0x2F8, 1 * MS, "xyz"); });
    for (int i = 0; i < 10; ++i) {
        // The length is asked for on each pass because it follows the ports' current speeds.
        // Writing only up to the end of a finished round keeps the log in order, since both
        // machines have already run that far.
        t.sim.run_for(t.sim.round_length());
        t.monitor.write_until(log, t.sim.now());
    }
    t.sim.run_for(10 * MS);
    t.monitor.write_until(log, t.sim.now());
    EXPECT_EQ(log.str(), t.monitor.text());
    EXPECT_NE(sink.str(), log.str()) << "recorded out of time order, as the rounds ran";
    std::vector<Nanos> times;
    for (const auto& e : t.monitor.entries()) times.push_back(e.at);
    std::sort(times.begin(), times.end());
    std::istringstream in(log.str());
    // The loop variable holds nanoseconds until it is divided by US; each is compared with the
    // first column of its log line.
    for (Nanos t_us : times) {
        long long us;
        std::string rest;
        in >> us;
        std::getline(in, rest);
        EXPECT_EQ(us, t_us / US);
    }
    EXPECT_EQ(t.monitor.bytes("alpha", 1, true), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(t.monitor.bytes("beta", 2, false), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(t.monitor.bytes("alpha", 1, false), (std::vector<uint8_t>{'x', 'y', 'z'}));
}

}  // namespace

namespace {

TEST(Plugs, APlugDestroyedWhilePluggedInIsPulledOut) {
    Machine m;
    ComPorts& ports = ComPorts::install(m);
    {
        LoopbackPlug loop;
        ports.plug(1, &loop);
        m.start([&] { m.out(0x3FC, 0x03); });
        ASSERT_TRUE(m.run_until_done());
        EXPECT_EQ(ports.uart(1)->peek(U::MSR) & 0xF0, 0xF0);
    }
    // The plug went out of scope while plugged in, so the port must have dropped its pointer as
    // well as the four inputs.
    EXPECT_EQ(ports.plugged(1), nullptr);
    EXPECT_EQ(ports.uart(1)->peek(U::MSR) & 0xF0, 0x00);
}

}  // namespace
