// GVR in the foreground on a PC whose COM2 leads to a scripted host: a
// stand-in UART that hands the program the host's bytes one character time
// apart, and a host that answers every poll as told. Vectors are set through
// a stand-in for the two DOS vector services.
#pragma once
#include <deque>
#include <string>

#include "common/link_protocol.h"
#include "platform/keyboard.h"
#include "platform/pit.h"
#include "tests/remote/fixture.h"

namespace gvr::test {

class ScriptedUart : public pc::IoDevice {
public:
    explicit ScriptedUart(pc::Machine& m) : m_(m) {}
    static constexpr pc::Nanos CHAR_TIME = 1042 * pc::US;  // 9600 bps, 8N1
    // How long the transmitter takes a byte; 0 sends at once.
    pc::Nanos tx_char_time = 0;

    std::function<void(uint8_t)> on_send;
    std::vector<std::pair<pc::Nanos, uint8_t>> sent;  // when, byte
    std::vector<std::pair<pc::Nanos, uint8_t>> received;

    // The host's bytes arrive back to back from `at` (or after what is
    // already on its way).
    void deliver(const std::vector<uint8_t>& bytes, pc::Nanos at) {
        pc::Nanos t = std::max(at, line_free_);
        for (uint8_t b : bytes) {
            t += CHAR_TIME;
            m_.events().schedule(t, [this, b] { arrive(b); });
        }
        line_free_ = t;
    }

    uint8_t io_read(uint16_t port) override {
        switch (port & 7) {
        case 0:
            ready_ = false;
            return rbr_;
        case 2: return ready_ ? 4 : 1;
        case 5: return uint8_t((m_.now() >= tx_free_ ? 0x60 : 0) | (ready_ ? 1 : 0));
        default: return 0;
        }
    }
    void io_write(uint16_t port, uint8_t value) override {
        if ((port & 7) == 3) lcr_dlab_ = value & 0x80;
        if ((port & 7) != 0 || lcr_dlab_) return;
        sent.emplace_back(m_.now(), value);
        tx_free_ = m_.now() + tx_char_time;
        if (on_send) on_send(value);
    }
    uint8_t io_peek(uint16_t port) const override { return (port & 7) == 5 ? 0x60 : 0; }

private:
    void arrive(uint8_t b) {
        rbr_ = b;  // an unread byte is overrun by the next, as on an 8250
        ready_ = true;
        received.emplace_back(m_.now(), b);
        m_.raise_irq(3);
    }
    pc::Machine& m_;
    uint8_t rbr_ = 0;
    bool ready_ = false;
    bool lcr_dlab_ = false;
    pc::Nanos line_free_ = 0;
    pc::Nanos tx_free_ = 0;
};

// The host's side: reads what the remote sends, answers polls.
struct ScriptedHost {
    struct Key {
        uint8_t c, s, f;
        pc::Nanos at;
    };
    std::vector<Key> keys;
    std::vector<pc::Nanos> polls, resets;
    std::vector<int> bad_packets;
    // How the host answers poll number n (from 0): the bytes it sends.
    std::function<std::vector<uint8_t>(int)> answer = [](int) {
        std::vector<uint8_t> a{gv::LINK_HOLD};
        auto u = update_message({33, 33, 29});
        a.insert(a.end(), u.begin(), u.end());
        a.push_back(gv::LINK_RELEASE);
        return a;
    };
    pc::Nanos answer_delay = 200 * pc::US;

    void byte(pc::Machine& m, ScriptedUart& uart, uint8_t b) {
        if (!packet_.empty() || b == gv::LINK_START) {
            packet_.push_back(b);
            if (packet_.size() == 5) {
                if (uint8_t(packet_[1] ^ packet_[2] ^ packet_[3]) == packet_[4])
                    keys.push_back(Key{packet_[1], packet_[2], packet_[3], m.now()});
                else
                    bad_packets.push_back(int(keys.size()));
                packet_.clear();
            }
            return;
        }
        if (b == gv::LINK_POLL) {
            int n = int(polls.size());
            polls.push_back(m.now());
            uart.deliver(answer(n), m.now() + answer_delay);
        } else if (b == gv::LINK_RESET) {
            resets.push_back(m.now());
        }
    }
    std::string typed() const {
        std::string s;
        for (auto& k : keys) s += char(k.c);
        return s;
    }

private:
    std::vector<uint8_t> packet_;
};

struct ForegroundPc {
    explicit ForegroundPc(uint16_t capture = 0) : gvr(std::make_unique<Gvr>(0, capture)), uart(m) {
        m.io().claim(0x2F8, 0x2FF, &uart);
        uart.on_send = [this](uint8_t b) { host.byte(m, uart, b); };
        pc::FarPtr at{0x0100, 0xF800};
        m.bind(at, [this](pc::Regs& r) { vectors(r); }, "vector services");
        m.set_vector(0x21, at);
        gvr->attach(m, pc::ProcessInfo{TEST_PSP, uint16_t(TEST_PSP + 0x10), uint16_t(TEST_PSP + 0x10 + CODE_PARAGRAPHS)});
    }

    void vectors(pc::Regs& r) {
        if (r.ah == 0x25) m.set_vector(r.al, pc::FarPtr{r.dx, r.ds});
        if (r.ah == 0x35) {
            pc::FarPtr p = m.vector(r.al);
            r.bx = p.off;
            r.es = p.seg;
        }
    }

    // Starts GVR with a command line ("0 2 9600 N 8 1 <interval>").
    void start(std::vector<std::string> args) {
        args_ = std::move(args);
        args_.insert(args_.begin(), "GVR");
        for (auto& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        m.start([this] { exit_code = gvr->main(int(args_.size()), argv_.data()); });
    }
    void run_for(pc::Nanos d) { m.run_for(d); }
    bool ended() const { return m.entry_done(); }

    pc::Machine m;
    std::unique_ptr<Gvr> gvr;
    ScriptedUart uart;
    ScriptedHost host;
    int exit_code = -1;

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

}  // namespace gvr::test
