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
    // Time one character takes to leave; 0: the transmitter is never busy.
    pc::Nanos char_time = 0;
    // A transmitter that never empties (each LSR read costs its microsecond).
    bool dead_transmitter = false;
    // Whether a program polling a busy transmitter may skip ahead to the
    // moment it empties; without, each LSR read costs its microsecond.
    bool busy_hint = true;
    // Bytes that are all waiting when the UART's interrupt is next taken.
    void deliver(std::vector<uint8_t> bytes) {
        for (uint8_t b : bytes) rx.push_back(b);
        m_.events().schedule(m_.now(), [this] { m_.raise_irq(irq_); });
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
        case 2:
            if (!rx.empty()) return 4;
            if (thre_pending_) {
                thre_pending_ = false;  // cleared by the read that reports it
                return 2;
            }
            return 1;
        case 3: return lcr;
        case 4: return mcr;
        case 5: {
            bool ready = !dead_transmitter && m_.now() >= busy_until_;
            if (!ready && !dead_transmitter && busy_hint) m_.poll_hint();
            return uint8_t((ready ? 0x60 : 0) | (rx.empty() ? 0 : 1));
        }
        default: return 0;
        }
    }
    void io_write(uint16_t port, uint8_t v) override {
        switch (port - base_) {
        case 0:
            if (lcr & 0x80) {
                dll = v;
            } else {
                sent.push_back(v);
                thre_pending_ = false;
                if (char_time) {
                    busy_until_ = m_.now() + char_time;
                    m_.events().schedule(busy_until_, [this] { transmitter_empty(); });
                }
            }
            break;
        case 1:
            if (lcr & 0x80) {
                dlm = v;
            } else {
                // Enabling the transmitter-empty interrupt with the
                // holding register empty raises it at once.
                bool was = ier & 2;
                ier = v;
                if ((ier & 2) && !was && !dead_transmitter && m_.now() >= busy_until_) transmitter_empty();
            }
            break;
        case 3: lcr = v; break;
        case 4: mcr = v; break;
        default: break;
        }
    }
    uint8_t io_peek(uint16_t port) const override { return port == base_ + 5 ? 0x60 : 0; }

private:
    void transmitter_empty() {
        if (dead_transmitter || m_.now() < busy_until_ || !(ier & 2)) return;
        thre_pending_ = true;
        m_.raise_irq(irq_);
    }
    pc::Machine& m_;
    uint16_t base_;
    int irq_;
    pc::Nanos busy_until_ = 0;
    bool thre_pending_ = false;
};

// The two vector services of DOS (set and get), for rigs without DOS.
inline void vector_services_install(pc::Machine& m) {
    pc::FarPtr at{0x0100, 0x0070};
    m.bind(at, [&m](pc::Regs& r) {
        if (r.ah == 0x35) {
            pc::FarPtr p = m.vector(r.al);
            r.bx = p.off;
            r.es = p.seg;
        } else if (r.ah == 0x25) {
            m.set_vector(r.al, pc::FarPtr{r.dx, r.ds});
        }
    }, "vector services");
    m.set_vector(0x21, at);
}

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
