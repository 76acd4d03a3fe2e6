// A whole host PC for end-to-end tests: DOS with GVH in its program registry,
// COM1 and COM2, a line monitor, and a scripted remote end plugged into COM1
// that sends bytes at the line's pace and keeps what arrives.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/gvh.h"
#include "platform/line_monitor.h"
#include "platform/video.h"
#include "tests/support/dos_pc.h"

namespace gvtest {

class ScriptedRemote : public pc::Plug {
public:
    pc::CharFormat fmt{48, 0x03};  // 2400 bits per second, 8 data bits, no parity, 1 stop bit
    std::vector<uint8_t> received;

    void plug_into(pc::PortSide* port) override { port_ = port; }
    void line_tx(pc::Nanos, uint8_t byte, pc::CharFormat) override { received.push_back(byte); }
    void line_outputs(pc::Nanos, pc::ModemOutputs) override {}
    // Sends `bytes` back to back from now on.
    void send(const std::vector<uint8_t>& bytes) {
        pc::Machine& m = port_->machine();
        pc::Nanos at = std::max(m.now(), next_free_);
        for (uint8_t b : bytes) {
            at += fmt.char_time();
            m.events().schedule(at, [this, b] { port_->line_rx(b, fmt); });
        }
        next_free_ = at;
    }

private:
    pc::PortSide* port_ = nullptr;
    pc::Nanos next_free_ = 0;
};

using Ivt = std::array<pc::FarPtr, 256>;

struct HostPc : pctest::DosPc {
    pc::LineMonitor monitor;
    ScriptedRemote remote;
    // Every GVH the registry has made, in order; the first load's stays resident.
    std::vector<gvh::Gvh*> made;

    HostPc() : DosPc(pc::Machine::Config{"host"}, pc::ComPorts::standard()) {
        program<gvh::Gvh>("GVH", [this](gvh::Gvh& g) { made.push_back(&g); });
        com->plug(1, &remote);
        monitor.watch(m);
    }
    ~HostPc() { com->plug(1, nullptr); }

    // Runs a command as typed at the prompt; returns the exit code.
    int exec(const std::string& program, const std::string& tail) {
        int rc = -2;
        EXPECT_TRUE(DosPc::run([&] { rc = dos.exec(program, tail); })) << fault();
        return rc;
    }
    int gvh(const std::string& tail) { return exec("GVH", tail); }
    // Runs `f` as program code on the machine.
    void run(std::function<void()> f) { EXPECT_TRUE(DosPc::run(std::move(f))) << fault(); }
    gvh::Gvh& resident() { return *made.front(); }
    Ivt ivt() const {
        Ivt v;
        for (int i = 0; i < 256; ++i) v[size_t(i)] = m.vector(uint8_t(i));
        return v;
    }
    std::string row(int r) { return m.video().row_text(r); }
    std::vector<uint8_t> line_from_host() { return monitor.bytes("host", 1, true); }
    // Sends `bytes` and lets the host answer.
    void remote_sends(const std::vector<uint8_t>& bytes, pc::Nanos settle = 3 * pc::SEC) {
        remote.send(bytes);
        m.run_for(settle);
        EXPECT_TRUE(m.faults().empty()) << m.faults().front().message;
    }
};

constexpr const char* LOAD_LINE = "96 1 2400 N 8 1 1";  // presence vector 60h, COM1

}  // namespace gvtest
