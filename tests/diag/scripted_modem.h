// A stand-in for a modem with replies given by the test: it echoes what it
// is sent (when told to) and answers each command line from a table. For
// reply texts that no real modem profile gives.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/serial_line.h"

namespace diag_test {

class ScriptedModem : public pc::Plug {
public:
    static constexpr pc::Nanos THINK = 10 * pc::MS;

    bool echo = true;
    std::map<std::string, std::string> replies;  // command line (no CR) -> reply
    std::string otherwise;                       // reply to any other line
    pc::ModemInputs inputs{.cts = true, .dsr = true, .dcd = false, .ri = false};
    std::vector<std::string> lines;              // command lines received

    void plug_into(pc::PortSide* port) override {
        port_ = port;
        if (port_) port_->line_inputs(inputs);
    }
    void line_tx(pc::Nanos start, uint8_t byte, pc::CharFormat fmt) override {
        fmt_ = fmt;
        pc::Nanos at = start + fmt.char_time();
        if (echo) send(at, std::string(1, char(byte)));
        if (byte != 13) {
            line_ += char(byte);
            return;
        }
        lines.push_back(line_);
        auto it = replies.find(line_);
        send(at + THINK, it != replies.end() ? it->second : otherwise);
        line_.clear();
    }
    void line_outputs(pc::Nanos, pc::ModemOutputs) override {}

private:
    void send(pc::Nanos at, const std::string& text) {
        if (!port_) return;
        pc::PortSide* to = port_;
        pc::CharFormat fmt = fmt_;
        for (char c : text) {
            free_ = std::max(free_, at) + fmt.char_time();
            to->machine().events().schedule(free_, [to, c, fmt] { to->line_rx(uint8_t(c), fmt); });
        }
    }
    pc::PortSide* port_ = nullptr;
    pc::CharFormat fmt_;
    pc::Nanos free_ = 0;
    std::string line_;
};

}  // namespace diag_test
