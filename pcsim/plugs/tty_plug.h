// COM port plugs onto the host's own terminal devices.
//
// TtyPlug opens a serial device (or either end of a pty) through termios: its
// speed and character format follow the UART's divisor and LCR, DTR, RTS and
// break go out to the device's lines, and CTS, DSR, DCD and RI come back from
// them. A device without modem lines (a pty) reads CTS, DSR and DCD as on and
// RI as off.
//
// The device is ours alone while the plug exists: it is opened exclusively
// (TIOCEXCL) and locked with the lock file other serial programs honour. A
// device that hangs up or vanishes (a USB adapter pulled out, the other end
// of a pty closed) is opened again when it returns, after the pauses of
// RetryPause. The lock is held while the device is open: one that comes
// back may be another device under the same name (a pty's number is given
// to the next pty made), and another program may have taken it meanwhile,
// which the next attempt then reports.
//
// PtyPlug creates a new pty; another program opens its path (slave_path())
// as if it were a serial port.
#pragma once
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pcsim/plugs/outside_plug.h"
#include "pcsim/plugs/tty_lock.h"

namespace pcsim {

// The termios speed constant for a UART divisor (the nearest standard speed).
speed_t termios_speed_for(pc::CharFormat f);
// Applies the character format to `t` (raw mode, speed, size, parity, stop bits).
void termios_apply_format(termios& t, pc::CharFormat f);

// Why a device cannot be opened, for the user: "no such device",
// "permission denied: /dev/ttyUSB0 belongs to group dialout, which you are
// not in", "in use by PID 1234"... `err` is the open's errno.
std::string tty_open_error(const std::string& path, int err);

class TtyPlug : public OutsidePlug {
public:
    using Clock = std::chrono::steady_clock;
    // Opens and locks the device at once; a device that cannot be opened or
    // is in use is a PlugError saying why. `lock_dirs`: where lock files go;
    // `clock`: the wall clock the pauses between attempts are measured on.
    explicit TtyPlug(const std::string& path, std::vector<std::string> lock_dirs = default_lock_dirs(),
                     std::function<Clock::time_point()> clock = Clock::now);
    std::string label() const override { return "tty " + path_; }
    void line_tx(pc::Nanos start, uint8_t byte, pc::CharFormat fmt) override;
    void line_outputs(pc::Nanos at, pc::ModemOutputs out) override;
    void service(const std::vector<pollfd>& ready) override;
    std::optional<Clock::time_point> next_due() const override;
    // How often the modem lines are looked at while bytes move, and while
    // the line has been quiet for a second: a program that watches them
    // (flow control, a modem's carrier) is busy then, and an idle line costs
    // a few looks a second instead of a hundred.
    static constexpr std::chrono::milliseconds SAMPLE_BUSY{10};
    static constexpr std::chrono::milliseconds SAMPLE_QUIET{100};
    // The lock file held ("" when there was nowhere to put one).
    const std::string& lock_path() const { return lock_.path(); }
    // When the next attempt to open the device again starts.
    Clock::time_point next_attempt() const { return retry_.next(); }

private:
    // Opens, checks and locks the device; "" when it is ours now, else why not.
    std::string open_device();
    void peer_closing() override;
    std::string peer_closed() override;
    void apply_format();
    void sample_inputs();
    pc::ModemInputs current_inputs();
    std::string path_;
    std::vector<std::string> lock_dirs_;
    std::function<Clock::time_point()> clock_;
    TtyLock lock_;
    bool has_modem_lines_ = false;
    bool format_applied_ = false;
    pc::CharFormat applied_{};
    Clock::time_point next_sample_{};
    Clock::time_point last_activity_{};
    RetryPause retry_;
    std::string reported_;  // why the last attempt of this outage failed, as told
    pc::ModemOutputs outputs_{};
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
