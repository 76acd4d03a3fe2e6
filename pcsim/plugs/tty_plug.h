// COM port plugs onto the host's own terminal devices.
//
// TtyPlug opens a serial device (or either end of a pty) through termios: its
// speed and character format follow the UART's divisor and LCR, DTR, RTS and
// break go out to the device's lines, and CTS, DSR, DCD and RI come back from
// them. A device without modem lines (a pty) reads CTS, DSR and DCD as on and
// RI as off.
//
// PtyPlug creates a new pty; another program opens its path (slave_path())
// as if it were a serial port.
#pragma once
#include <termios.h>

#include <chrono>
#include <string>

#include "pcsim/plugs/outside_plug.h"

namespace pcsim {

// The termios speed constant for a UART divisor (the nearest standard speed).
speed_t termios_speed_for(pc::CharFormat f);
// Applies the character format to `t` (raw mode, speed, size, parity, stop bits).
void termios_apply_format(termios& t, pc::CharFormat f);

class TtyPlug : public OutsidePlug {
public:
    explicit TtyPlug(const std::string& path);  // throws PlugError
    std::string label() const override { return "tty " + path_; }
    void line_outputs(pc::Nanos at, pc::ModemOutputs out) override;
    void service(const std::vector<pollfd>& ready) override;

private:
    void apply_format();
    void sample_inputs();
    std::string path_;
    bool has_modem_lines_ = false;
    bool format_applied_ = false;
    pc::CharFormat applied_{};
    std::chrono::steady_clock::time_point next_sample_{};
};

class PtyPlug : public OutsidePlug {
public:
    PtyPlug();  // throws PlugError
    ~PtyPlug() override;
    std::string label() const override { return "pty " + slave_path_; }
    const std::string& slave_path() const { return slave_path_; }

private:
    int slave_fd_ = -1;  // held open so that the pty lives with nobody on it
    std::string slave_path_;
};

}  // namespace pcsim
