/*
 * Connects a COM port to a host serial device or to a new pty, leaving the byte traffic to
 * OutsidePlug through io_fd_. For a device, service first brings the termios settings in line with
 * the UART's format, then samples the modem inputs, and last lets the base class move bytes; DTR,
 * RTS and break go out through line_outputs. A pty has no modem lines to follow, so its inputs are
 * set on once.
 */
#include "pcsim/plugs/tty_plug.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pcsim {

namespace {

struct SpeedEntry {
    unsigned bps;
    speed_t code;
};
constexpr SpeedEntry SPEEDS[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},   {200, B200},
    {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400}, {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

}  // namespace

speed_t termios_speed_for(pc::CharFormat f) {
    // Divisor 12 gives 9600, an exact match. Divisor 5 gives 23040, which is 3840 from 19200 and
    // 15360 from 38400, so B19200 is chosen. On a tie the lower speed stays, since the table
    // ascends and the test is strict.
    unsigned bps = 115200u / f.bps_divisor();
    speed_t best = B50;
    unsigned best_diff = ~0u;
    for (auto& s : SPEEDS) {
        unsigned d = s.bps > bps ? s.bps - bps : bps - s.bps;
        if (d < best_diff) { best_diff = d; best = s.code; }
    }
    return best;
}

void termios_apply_format(termios& t, pc::CharFormat f) {
    ::cfmakeraw(&t);
    // Clears what an earlier format or program left set. Without CRTSCTS the kernel leaves RTS to
    // line_outputs, and without HUPCL closing the device does not drop the modem lines.
    t.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | HUPCL);
    // CLOCAL makes the driver ignore carrier loss; DCD reaches the UART through sample_inputs
    // instead.
    t.c_cflag |= CREAD | CLOCAL;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // Data bits must be 5 to 8 to stay inside the table. LCR 0x1A, for example, gives CS7, one
    // stop bit and PARENB without PARODD: 7E1.
    t.c_cflag |= sizes[f.data_bits() - 5];
    if (f.lcr_bits & 0x04) t.c_cflag |= CSTOPB;
    if (f.parity()) {
        t.c_cflag |= PARENB;
        if (!(f.lcr_bits & 0x10)) t.c_cflag |= PARODD;  // LCR bit 4 selects even parity
        if (f.lcr_bits & 0x20) t.c_cflag |= CMSPAR;     // stick parity
    }
    // XON and XOFF bytes must pass as plain data, not stop the line.
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_t sp = termios_speed_for(f);
    ::cfsetispeed(&t, sp);
    ::cfsetospeed(&t, sp);
}

TtyPlug::TtyPlug(const std::string& path) : path_(path) {
    // O_NONBLOCK also keeps open from waiting for carrier, and O_NOCTTY keeps the device from
    // becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw PlugError("tty " + path + ": " + errno_text());
    termios t{};
    if (::tcgetattr(fd, &t) < 0) {
        ::close(fd);
        throw PlugError("tty " + path + ": not a terminal device");
    }
    // From here the base destructor owns the descriptor; the failure above had to close it by
    // hand.
    io_fd_ = fd;
    int bits = 0;
    // A device that cannot report modem lines is treated as a live cable with CTS, DSR and DCD on.
    has_modem_lines_ = ::ioctl(fd, TIOCMGET, &bits) == 0;
    apply_format();
    sample_inputs();
}

void TtyPlug::apply_format() {
    if (io_fd_ < 0) return;
    pc::CharFormat f = rx_format();
    // service calls this each round, so an unchanged format costs no system call.
    if (format_applied_ && f == applied_) return;
    termios t{};
    // Nothing is recorded on failure, so the next round tries again.
    if (::tcgetattr(io_fd_, &t) < 0) return;
    termios_apply_format(t, f);
    ::tcsetattr(io_fd_, TCSANOW, &t);
    applied_ = f;
    format_applied_ = true;
}

void TtyPlug::sample_inputs() {
    if (io_fd_ < 0) return;
    if (!has_modem_lines_) {
        set_inputs({true, true, true, false});
        return;
    }
    int bits = 0;
    if (::ioctl(io_fd_, TIOCMGET, &bits) < 0) return;
    set_inputs({bool(bits & TIOCM_CTS), bool(bits & TIOCM_DSR), bool(bits & TIOCM_CD), bool(bits & TIOCM_RI)});
}

void TtyPlug::line_outputs(pc::Nanos, pc::ModemOutputs out) {
    if (io_fd_ < 0) return;
    if (has_modem_lines_) {
        int dtr = TIOCM_DTR, rts = TIOCM_RTS;
        ::ioctl(io_fd_, out.dtr ? TIOCMBIS : TIOCMBIC, &dtr);
        ::ioctl(io_fd_, out.rts ? TIOCMBIS : TIOCMBIC, &rts);
    }
    ::ioctl(io_fd_, out.brk ? TIOCSBRK : TIOCCBRK);
}

void TtyPlug::service(const std::vector<pollfd>& ready) {
    // The UART may have been reprogrammed since; the device follows it before
    // the next byte goes either way.
    apply_format();
    auto now = std::chrono::steady_clock::now();
    // Limits the sampling to once in 10 ms; set_inputs passes on only changes.
    if (now >= next_sample_) {
        sample_inputs();
        next_sample_ = now + std::chrono::milliseconds(10);
    }
    OutsidePlug::service(ready);
}

PtyPlug::PtyPlug() {
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m < 0 || ::grantpt(m) < 0 || ::unlockpt(m) < 0) {
        if (m >= 0) ::close(m);
        throw PlugError("pty: cannot create one: " + errno_text());
    }
    const char* name = ::ptsname(m);
    if (!name) {
        ::close(m);
        throw PlugError("pty: no slave name: " + errno_text());
    }
    // Copied at once, as ptsname may return a static buffer that a later call overwrites.
    slave_path_ = name;
    // Held open for the plug's lifetime: on Linux the master reports a hang-up once the last slave
    // descriptor closes, and the base class would then end the link when a terminal program exits.
    slave_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ >= 0) {
        // Raw mode turns off echo, which would send the UART's own output back to it, and line
        // buffering.
        termios t{};
        if (::tcgetattr(slave_fd_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(slave_fd_, TCSANOW, &t);
        }
    }
    io_fd_ = m;
    set_inputs({true, true, true, false});
}

PtyPlug::~PtyPlug() {
    if (slave_fd_ >= 0) ::close(slave_fd_);
}

}  // namespace pcsim
