// A simulated PC with DOS and its COM ports, running a test program that is
// vandrel with another main(): its body reaches vandrel's parts the way the
// shell does. The test drives it as a person would: it waits for texts on
// the screen and presses keys.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "diag/shell/shell.h"
#include "platform/bios.h"
#include "platform/com_ports.h"
#include "platform/dos/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/pic8259.h"
#include "platform/uart8250.h"
#include "tests/diag/screen.h"
#include "tests/support/dos_pc.h"

namespace diag_test {

// The command lines the computer sent, split at each CR.
struct SentLines {
    std::vector<std::string> lines;
    std::string current;
    void attach(pc::Uart8250& u) {
        u.add_tap([this](pc::Nanos, bool tx, uint8_t b) {
            if (!tx) return;
            if (b == 13) {
                lines.push_back(current);
                current.clear();
            } else {
                current += char(b);
            }
        });
    }
    int count(const std::string& line) const { return int(std::count(lines.begin(), lines.end(), line)); }
};

struct TestVandrel : diag::Vandrel {
    std::function<void(TestVandrel&)> body;
    int main(int, char**) override {
        if (body) body(*this);
        return 0;
    }
    // Counts Ctrl-Breaks that DOS reports through int 23h, with their times.
    std::vector<pc::Nanos> breaks;
    void catch_breaks(pc::Machine& m) {
        setvect(0x23, bind_isr(0x0300, [this, &m](pc::Regs&) { breaks.push_back(m.now()); },
                               "test Ctrl-Break handler"));
    }
};

// Counts and records accesses to some ports on their way to the device.
class PortSpy : public pc::IoDevice {
public:
    struct Access {
        pc::Nanos at;
        bool write;
        uint16_t port;
        uint8_t value;
    };
    PortSpy(pc::Machine& m, uint16_t first, uint16_t last) : m_(m), first_(first), last_(last) {
        for (uint32_t p = first; p <= last; ++p) inner_.push_back(m.io().device_at(uint16_t(p)));
        m.io().claim(first, last, this);
    }
    ~PortSpy() override {
        for (uint32_t p = first_; p <= last_; ++p) m_.io().claim(uint16_t(p), uint16_t(p), inner_[p - first_]);
    }
    uint8_t io_read(uint16_t port) override {
        auto* d = inner_[port - first_];
        uint8_t v = d ? d->io_read(port) : 0xFF;
        log.push_back({m_.now(), false, port, v});
        return v;
    }
    void io_write(uint16_t port, uint8_t value) override {
        log.push_back({m_.now(), true, port, value});
        if (auto* d = inner_[port - first_]) d->io_write(port, value);
    }
    uint8_t io_peek(uint16_t port) const override {
        auto* d = inner_[port - first_];
        return d ? d->io_peek(port) : 0xFF;
    }
    int count(bool write, uint16_t port) const {
        int n = 0;
        for (auto& a : log) n += a.write == write && a.port == port;
        return n;
    }
    std::vector<Access> log;

private:
    pc::Machine& m_;
    uint16_t first_, last_;
    std::vector<pc::IoDevice*> inner_;
};

class Rig {
public:
    explicit Rig(pc::ComPorts::Config ports = pc::ComPorts::standard(),
                 pc::Adapter adapter = pc::Adapter::colour)
        : pc_({"pc", adapter, 640}, ports), m(pc_.m), dos(pc_.dos), com(*pc_.com) {}

    // Runs `body` as the test program's main().
    void start(std::function<void(TestVandrel&)> body) {
        pc_.program<TestVandrel>("VTEST", [this, body](TestVandrel& p) {
            p.body = body;
            prog = &p;
        });
        m.start([this] { exit_code = dos.exec("VTEST", ""); });
    }
    // Runs `body` to its end.
    void run(std::function<void(TestVandrel&)> body, pc::Nanos limit = 600 * pc::SEC) {
        start(std::move(body));
        finish(limit);
    }
    void finish(pc::Nanos limit = 600 * pc::SEC) {
        ASSERT_TRUE(m.run_until_done(m.now() + limit)) << screen_dump(m);
        ASSERT_TRUE(m.faults().empty()) << m.faults().front().message;
    }
    // Runs until `pred` holds, in steps of 5 ms of virtual time.
    bool run_until(const std::function<bool()>& pred, pc::Nanos limit = 120 * pc::SEC) {
        pc::Nanos end = m.now() + limit;
        while (!pred()) {
            if (m.now() >= end || m.entry_done()) return pred();
            m.run_for(5 * pc::MS);
            note_lines();
        }
        return true;
    }
    // Every screen line seen while running (trimmed at both ends), in the
    // order they first appeared: what a person watching would have read,
    // including lines that have scrolled away since.
    std::vector<std::string> lines_seen;
    void note_lines() {
        std::array<uint8_t, 4000> now = m.video().raw();
        if (now == last_screen_) return;
        last_screen_ = now;
        for (int r = 1; r <= 25; ++r) {
            std::string t = row_text(m, r);
            size_t a = t.find_first_not_of(' ');
            if (a == std::string::npos) continue;
            t = t.substr(a, t.find_last_not_of(' ') - a + 1);
            if (lines_known_.insert(t).second) lines_seen.push_back(t);
        }
    }
    void forget_lines() {
        lines_seen.clear();
        lines_known_.clear();
        last_screen_ = {};
    }
    // Whether the lines holding each of `texts` were seen in this order.
    bool seen_in_order(const std::vector<std::string>& texts) const {
        size_t at = 0;
        for (const std::string& want : texts) {
            while (at < lines_seen.size() && lines_seen[at].find(want) == std::string::npos) ++at;
            if (at == lines_seen.size()) return false;
            ++at;
        }
        return true;
    }
    bool seen(const std::string& text) const {
        for (auto& l : lines_seen)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Waits until `text` is on the screen.
    bool wait_for(const std::string& text, pc::Nanos limit = 120 * pc::SEC) {
        return run_until([&] { return row_of(m, text) != 0; }, limit);
    }
    // Presses keys one after another and lets the PC take them.
    void press(std::initializer_list<const char*> keys) {
        for (const char* k : keys) {
            EXPECT_TRUE(m.keyboard().press(k)) << k;
            m.run_for(60 * pc::MS);
        }
    }
    void press(const char* key) { press({key}); }

    pc::Uart8250& uart(int n) { return *com.uart(n); }
    // Plugs a new `P` into COMn; the ports own it, so it outlives the UART.
    template <class P, class... A>
    P& plug(int n, A&&... args) {
        auto p = std::make_unique<P>(std::forward<A>(args)...);
        P& ref = *p;
        com.plug(n, std::move(p));
        return ref;
    }

private:
    pctest::DosPc pc_;

public:
    pc::Machine& m;
    pc::Dos& dos;
    pc::ComPorts& com;
    TestVandrel* prog = nullptr;
    int exit_code = -1;

private:
    std::array<uint8_t, 4000> last_screen_{};
    std::unordered_set<std::string> lines_known_;
};

}  // namespace diag_test
