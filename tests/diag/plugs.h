// Plugs for the vandrel tests that the platform does not offer: a line whose
// far end the test types into, and a modem whose self test never brings a
// carrier.
#pragma once
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/machine.h"
#include "platform/serial_line.h"

namespace diag_test {

// Sends bytes to the computer one character time apart, on its clock.
class Sender {
public:
    void attach(pc::PortSide* p) { port_ = p; }
    pc::PortSide* port() const { return port_; }
    void send(uint8_t byte, pc::CharFormat fmt) {
        if (!port_) return;
        pc::Machine& m = port_->machine();
        free_ = std::max(free_, m.now()) + fmt.char_time();
        pc::PortSide* port = port_;
        m.events().schedule(free_, [port, byte, fmt] { port->line_rx(byte, fmt); });
    }
    void send(const std::string& s, pc::CharFormat fmt) {
        for (char c : s) send(uint8_t(c), fmt);
    }

private:
    pc::PortSide* port_ = nullptr;
    pc::Nanos free_ = 0;
};

// The far end of a line: CTS, DSR and (when asked) DCD raised, the bytes the
// computer sends are kept, and the test sends bytes of its own with inject().
class FarEnd : public pc::Plug {
public:
    explicit FarEnd(bool dcd = false) { in_.cts = in_.dsr = true, in_.dcd = dcd; }
    void plug_into(pc::PortSide* p) override {
        out_.attach(p);
        if (p) p->line_inputs(in_);
    }
    void line_tx(pc::Nanos, uint8_t byte, pc::CharFormat) override { received += char(byte); }
    void line_outputs(pc::Nanos, pc::ModemOutputs) override {}
    // Sent in the format the UART is set to, so that it reads them clean.
    void inject(const std::string& s) {
        if (out_.port()) out_.send(s, out_.port()->format());
    }

    std::string received;

private:
    pc::ModemInputs in_;
    Sender out_;
};

// A 2400 bps modem whose self test never brings a carrier: it echoes and
// answers every command line with OK (ATI0 with its model number), dialling
// and answering come to nothing, and its local analog loopback test (&T1)
// sends every byte back until the escape or a drop of DTR. DCD stays low.
class NoCarrierModem : public pc::Plug {
public:
    void plug_into(pc::PortSide* p) override {
        out_.attach(p);
        if (p) p->line_inputs(pc::ModemInputs{true, true, false, false});
    }
    void line_tx(pc::Nanos start, uint8_t byte, pc::CharFormat fmt) override {
        pc::PortSide* p = out_.port();
        if (!p) return;
        p->machine().events().schedule(start + fmt.char_time(), [this, byte, fmt] { take(byte, fmt); });
    }
    void line_outputs(pc::Nanos, pc::ModemOutputs o) override {
        if (!o.dtr) loopback_ = false;
    }

    std::vector<std::string> lines;  // command lines, from "AT" on
    bool loopback() const { return loopback_; }
    // Sends `text` unasked, as a ringing line would.
    void send_text(const std::string& text) {
        if (out_.port()) out_.send(text, out_.port()->format());
    }

private:
    void take(uint8_t byte, pc::CharFormat fmt) {
        if (loopback_) {
            plus_ = byte == '+' ? plus_ + 1 : 0;
            out_.send(byte, fmt);
            if (plus_ == 3) {
                loopback_ = false;
                plus_ = 0;
                out_.send("\r\nOK\r\n", fmt);
            }
            return;
        }
        if (echo_) out_.send(byte, fmt);
        if (byte != '\r') {
            if (byte >= ' ') line_ += char(std::toupper(byte));
            return;
        }
        std::string line = line_;
        line_.clear();
        size_t at = line.find("AT");
        if (at == std::string::npos) return;
        line = line.substr(at);
        lines.push_back(line);
        if (line.find("&T1") != std::string::npos) {
            loopback_ = true;
            out_.send("\r\nCONNECT 2400\r\n", fmt);
        } else if (line.back() == 'D' || line.back() == 'A') {
            // listening for a carrier that never comes
        } else if (line.find("I0") != std::string::npos) {
            out_.send("\r\n247\r\n\r\nOK\r\n", fmt);
        } else {
            if (line.find("E0") != std::string::npos) echo_ = false;
            if (line.find("E1") != std::string::npos || line.find('Z') != std::string::npos) echo_ = true;
            out_.send("\r\nOK\r\n", fmt);
        }
    }

    Sender out_;
    std::string line_;
    bool echo_ = true;
    bool loopback_ = false;
    int plus_ = 0;
};

}  // namespace diag_test
