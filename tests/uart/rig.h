// A PC with a UART at COM1 and a small register-script language for it. The
// script runs as program code on the machine, so every access goes through the
// I/O bus and costs its time, as a program's would.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/com_ports.h"
#include "platform/machine.h"
#include "platform/pic8259.h"
#include "platform/uart8250.h"

namespace uart_test {

using namespace pc;

// Remembers what the UART put on the line; its inputs are set by the script.
class RecordingPlug : public Plug {
public:
    struct Tx {
        Nanos start;
        uint8_t byte;
        CharFormat fmt;
    };
    void plug_into(PortSide* port) override { port_ = port; }
    void line_tx(Nanos start, uint8_t byte, CharFormat fmt) override { sent.push_back({start, byte, fmt}); }
    void line_outputs(Nanos, ModemOutputs out) override { outputs = out; }
    PortSide* port_ = nullptr;
    std::vector<Tx> sent;
    ModemOutputs outputs;
};

enum class Op {
    write,       // write `value` at `offset`
    read,        // read `offset`, expect `value`
    irq,         // the UART's IRQ line after OUT2 is `value` (0 or 1)
    rx,          // byte `value` arrives on RxD in the UART's own format
    wait_chars,  // idle for `value` character times
    wait_bits,   // idle for `value` bit times
    inputs,      // modem inputs: 1 CTS, 2 DSR, 4 RI, 8 DCD
};

struct Step {
    Op op;
    int offset;
    int value;
};

inline constexpr int CTS = 1, DSR = 2, RI = 4, DCD = 8;

struct Rig {
    explicit Rig(UartChip chip = UartChip::ns16450) : ports(install(m, chip)), u(*ports.uart(1)) {
        ports.plug(1, &plug);
    }
    ~Rig() { ports.plug(1, nullptr); }

    static ComPorts& install(Machine& m, UartChip chip) {
        ComPorts::Config cfg = ComPorts::standard();
        cfg.ports[0].chip = chip;
        return ComPorts::install(m, cfg);
    }

    static std::string hex(int v) {
        char b[8];
        std::snprintf(b, sizeof b, "%02Xh", v);
        return b;
    }

    void step(const Step& s, size_t i) {
        uint16_t port = uint16_t(u.base() + s.offset);
        switch (s.op) {
        case Op::write: m.out(port, uint8_t(s.value)); break;
        case Op::read: {
            int got = m.in(port);
            EXPECT_EQ(hex(got), hex(s.value)) << "step " << i << ": read of offset " << s.offset;
            break;
        }
        case Op::irq: EXPECT_EQ(u.irq_line(), s.value != 0) << "step " << i << ": IRQ line"; break;
        case Op::rx: u.line_rx(uint8_t(s.value), u.format()); break;
        case Op::wait_chars: m.idle_until(m.now() + s.value * u.format().char_time()); break;
        case Op::wait_bits: m.idle_until(m.now() + s.value * int64_t(u.divisor()) * SEC / 115200); break;
        case Op::inputs:
            u.line_inputs(ModemInputs{.cts = bool(s.value & CTS), .dsr = bool(s.value & DSR),
                                      .dcd = bool(s.value & DCD), .ri = bool(s.value & RI)});
            break;
        }
    }

    // Runs the script as program code and waits for it to end.
    void run(const std::vector<Step>& script) {
        m.start([&] {
            for (size_t i = 0; i < script.size(); ++i) step(script[i], i);
        });
        ASSERT_TRUE(m.run_until_done(60 * SEC));
        EXPECT_TRUE(m.faults().empty());
    }

    Machine m;
    ComPorts& ports;
    Uart8250& u;
    RecordingPlug plug;
};

}  // namespace uart_test
