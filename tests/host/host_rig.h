// A host PC for unit tests of GVH's pieces: a machine, one GVH attached to it
// without DOS, and a stand-in UART at COM1 whose transmitter is always ready
// and records what is sent, and whose receiver can hold several bytes at once
// (as if they had all arrived before the handler got to them).
#pragma once
#include <deque>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "host/gvh.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace gvtest {

class StandInUart : public pc::IoDevice {
public:
    StandInUart(pc::Machine& m, uint16_t base, int irq) : m_(m), base_(base), irq_(irq) {}
    std::vector<uint8_t> sent;
    std::deque<uint8_t> rx;
    uint8_t lcr = 0, ier = 0, mcr = 0, dll = 0, dlm = 0;
    // Bytes that are all waiting when the UART's interrupt is next taken.
    void deliver(std::vector<uint8_t> bytes) {
        for (uint8_t b : bytes) rx.push_back(b);
        m_.raise_irq(irq_);
    }
    uint8_t io_read(uint16_t port) override {
        switch (port - base_) {
        case 0:
            if (lcr & 0x80) return dll;
            if (rx.empty()) return 0;
            {
                uint8_t b = rx.front();
                rx.pop_front();
                return b;
            }
        case 1: return (lcr & 0x80) ? dlm : ier;
        case 2: return rx.empty() ? 1 : 4;
        case 3: return lcr;
        case 4: return mcr;
        case 5: return uint8_t(0x60 | (rx.empty() ? 0 : 1));
        default: return 0;
        }
    }
    void io_write(uint16_t port, uint8_t v) override {
        switch (port - base_) {
        case 0: (lcr & 0x80) ? void(dll = v) : sent.push_back(v); break;
        case 1: (lcr & 0x80) ? void(dlm = v) : void(ier = v); break;
        case 3: lcr = v; break;
        case 4: mcr = v; break;
        default: break;
        }
    }
    uint8_t io_peek(uint16_t port) const override { return port == base_ + 5 ? 0x60 : 0; }

private:
    pc::Machine& m_;
    uint16_t base_;
    int irq_;
};

struct HostRig {
    pc::Machine m;
    gvh::Gvh g;
    StandInUart uart{m, 0x3F8, 4};

    HostRig() {
        m.io().claim(0x3F8, 0x3FF, &uart);
        fill(0, 0);  // a blank screen equals the cleared last-sent copy
        g.attach(m, pc::ProcessInfo{0x1000, 0x1010, 0x1150});
        run([&] {
            g.screen.video_detect();
            g.serial.port_base = 0x3F8;
            g.serial.send_patience = 100;
        });
    }
    // Runs `f` as program code on the machine.
    void run(std::function<void()> f) {
        m.start(std::move(f));
        ASSERT_TRUE(m.run_until_done());
        ASSERT_TRUE(m.faults().empty()) << m.faults().front().message;
    }
    void put(int row, int col, uint8_t ch, uint8_t attr) {
        uint32_t lin = pc::Memory::linear(0xB800, uint16_t(row * 160 + col * 2));
        m.mem().wr8(lin, ch);
        m.mem().wr8(lin + 1, attr);
    }
    void fill(uint8_t ch, uint8_t attr) {
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) put(r, c, ch, attr);
    }
    std::array<uint8_t, 4000> screen() { return m.video().raw(); }
    // The host's answer to one poll, as sent.
    std::vector<uint8_t> poll(uint16_t attributes) {
        uart.sent.clear();
        run([&] { g.encoder.update_send(attributes); });
        return uart.sent;
    }
    void cursor(int row, int col) {
        m.mem().wr16(pc::Memory::linear(0x40, 0x50), uint16_t((row << 8) | col));
    }
};

}  // namespace gvtest
