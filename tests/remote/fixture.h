// A GVR program on a bare simulated PC, with a stand-in transmitter at COM2
// that records every byte the program sends. The program's code runs on the
// PC's own fiber, as it does under DOS.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/machine.h"
#include "platform/video.h"
#include "remote/gvr.h"

namespace gvr::test {

// Just enough of a UART for serial_send: the transmitter is always ready and
// every byte written to it is kept.
class RecordingUart : public pc::IoDevice {
public:
    std::vector<uint8_t> sent;
    std::function<void(uint8_t)> on_send;
    uint8_t io_read(uint16_t port) override { return (port & 7) == 5 ? 0x60 : 0; }
    void io_write(uint16_t port, uint8_t value) override {
        if ((port & 7) != 0) return;
        sent.push_back(value);
        if (on_send) on_send(value);
    }
    uint8_t io_peek(uint16_t port) const override { return (port & 7) == 5 ? 0x60 : 0; }
};

constexpr uint16_t TEST_PSP = 0x2000;

struct RemotePc {
    explicit RemotePc(pc::Adapter adapter = pc::Adapter::colour, uint16_t run_mode = 0, uint16_t capture = 0,
                      uint16_t auto_repair = GVR_AUTO_REPAIR)
        : m(pc::Machine::Config{"remote", adapter, 640}), gvr(std::make_unique<Gvr>(run_mode, capture, auto_repair)) {
        m.io().claim(0x2F8, 0x2FF, &uart);
        attach(*gvr);
    }

    void attach(Gvr& g) {
        g.attach(m, pc::ProcessInfo{TEST_PSP, uint16_t(TEST_PSP + 0x10), uint16_t(TEST_PSP + 0x10 + CODE_PARAGRAPHS)});
        g.serial.port_base = 0x2F8;
        g.serial.send_patience = 100;
        g.screen.video_segment = m.video().text_segment();
        g.screen.colour_display = m.config().adapter == pc::Adapter::colour ? 1 : 0;
    }

    // Runs `body` as program code on the PC and waits for it to end.
    void run(std::function<void()> body) {
        m.start(std::move(body));
        ASSERT_TRUE(m.run_until_done(60 * pc::SEC));
        ASSERT_TRUE(m.faults().empty()) << m.faults().front().message;
    }

    void feed(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) gvr->link.serial_rx_byte(b);
    }

    uint8_t screen_byte(uint16_t off) { return m.mem().rd8(m.video().text_segment(), off); }

    pc::Machine m;
    RecordingUart uart;
    std::unique_ptr<Gvr> gvr;
};

// An update message from its body (cursor bytes, headers, 29, data): adds
// the start byte, the end byte and the right checksum.
inline std::vector<uint8_t> update_message(const std::vector<uint8_t>& body, int checksum_delta = 0) {
    std::vector<uint8_t> u;
    u.reserve(body.size() + 3);
    u.push_back(2);
    for (uint8_t b : body) u.push_back(b);
    u.push_back(4);
    uint8_t x = 0;
    for (uint8_t b : u) x ^= b;
    u.push_back(uint8_t(x ^ checksum_delta));
    return u;
}

}  // namespace gvr::test
