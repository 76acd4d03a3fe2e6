#include "pcsim/plugs/tty_plug.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>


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

std::string tty_open_error(const std::string& path, int err) {
    switch (err) {
    case ENOENT: case ENODEV: case ENXIO: return "no such device";
    case EBUSY: return "in use by another program (it holds the device exclusively)";
    case EACCES: case EPERM: {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) return "permission denied";
        const group* g = ::getgrgid(st.st_gid);
        std::string name = g ? g->gr_name : std::to_string(st.st_gid);
        // Membership as this process has it: a group joined since the login
        // counts only from the next one.
        bool member = ::getegid() == st.st_gid;
        int n = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(size_t(std::max(n, 0)));
        if (n > 0 && ::getgroups(n, groups.data()) == n)
            for (gid_t gid : groups) member |= gid == st.st_gid;
        if (!member)
            return "permission denied: " + path + " belongs to group " + name +
                   ", which you are not in (sudo usermod -aG " + name + " $USER, then log in again)";
        return "permission denied (the device's group " + name + " may not read and write it)";
    }
    default: return std::strerror(err);
    }
}

TtyPlug::TtyPlug(const std::string& path, std::vector<std::string> lock_dirs, std::function<Clock::time_point()> clock)
    : path_(path), lock_dirs_(std::move(lock_dirs)), clock_(std::move(clock)) {
    std::string why = open_device();
    if (!why.empty()) throw PlugError("tty " + path + ": " + why);
}

std::string TtyPlug::open_device() {
    // The lock first, so that the device of another program is never opened
    // at all (opening may lower or raise its modem lines). It names the
    // device itself, not the link that leads to it.
    std::error_code ec;
    std::string real = std::filesystem::canonical(path_, ec).string();
    if (ec) return tty_open_error(path_, ENOENT);
    if (lock_.acquire(real, lock_dirs_) == TtyLock::Result::in_use)
        return "in use by PID " + std::to_string(lock_.owner()) + " (lock file " + lock_.found() + ")";
    auto fail = [this](int fd, std::string why) {
        if (fd >= 0) ::close(fd);
        lock_.release();
        return why;
    };
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(-1, tty_open_error(path_, errno));
    termios t{};
    if (::tcgetattr(fd, &t) < 0) return fail(fd, "not a terminal device");
    // A second program opening it now gets EBUSY (root excepted, which only
    // the lock file stops).
    if (::ioctl(fd, TIOCEXCL) < 0 && errno == EBUSY) return fail(fd, tty_open_error(path_, EBUSY));
    int bits = 0;
    has_modem_lines_ = ::ioctl(fd, TIOCMGET, &bits) == 0;
    format_applied_ = false;
    io_fd_ = fd;
    apply_format();
    line_outputs(0, outputs_);
    peer_arrived(fd, current_inputs(), "");
    last_activity_ = clock_();
    next_sample_ = last_activity_ + SAMPLE_BUSY;
    return "";
}

void TtyPlug::peer_closing() {
    // The lock goes with the device, and before it: once closed, a pty's
    // number is given to the next pty made, which is not ours, and a lock
    // of ours that outlived the descriptor even for a moment would name it.
    lock_.release();
}

std::string TtyPlug::peer_closed() {
    set_state(LinkState::reconnecting);
    retry_.start(clock_());
    reported_.clear();
    return "reconnecting";
}

std::optional<TtyPlug::Clock::time_point> TtyPlug::next_due() const {
    if (io_fd_ < 0) return retry_.next();
    if (has_modem_lines_) return next_sample_;
    return std::nullopt;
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

pc::ModemInputs TtyPlug::current_inputs() {
    if (!has_modem_lines_) return {true, true, true, false};
    int bits = 0;
    if (io_fd_ < 0 || ::ioctl(io_fd_, TIOCMGET, &bits) < 0) return {};
    return {bool(bits & TIOCM_CTS), bool(bits & TIOCM_DSR), bool(bits & TIOCM_CD), bool(bits & TIOCM_RI)};
}

void TtyPlug::sample_inputs() {
    if (io_fd_ < 0) return;
    if (!has_modem_lines_) return;
    int bits = 0;
    if (::ioctl(io_fd_, TIOCMGET, &bits) < 0) return;
    set_inputs({bool(bits & TIOCM_CTS), bool(bits & TIOCM_DSR), bool(bits & TIOCM_CD), bool(bits & TIOCM_RI)});
}

void TtyPlug::line_outputs(pc::Nanos, pc::ModemOutputs out) {
    outputs_ = out;  // for the device once it is back
    if (io_fd_ < 0) return;
    if (has_modem_lines_) {
        int dtr = TIOCM_DTR, rts = TIOCM_RTS;
        ::ioctl(io_fd_, out.dtr ? TIOCMBIS : TIOCMBIC, &dtr);
        ::ioctl(io_fd_, out.rts ? TIOCMBIS : TIOCMBIC, &rts);
    }
    ::ioctl(io_fd_, out.brk ? TIOCSBRK : TIOCCBRK);
}

void TtyPlug::service(const std::vector<pollfd>& ready) {
    if (io_fd_ < 0) {
        if (clock_() < retry_.next()) return;
        std::string why = open_device();
        if (why.empty()) {
            retry_.reset();
            add_news("reopened");
            return;
        }
        // Once an outage, and again only for another reason: a device that
        // stays away is not news every ten seconds, one that comes back
        // taken by another program is.
        if (why != reported_) add_news("cannot open (" + why + "); trying again");
        reported_ = why;
        retry_.start(clock_());
        return;
    }
    // The UART may have been reprogrammed since; the device follows it before
    // the next byte goes either way.
    apply_format();
    auto now = clock_();
    for (auto& p : ready)
        if (p.fd == io_fd_) last_activity_ = now;
    if (now >= next_sample_) {
        sample_inputs();
        next_sample_ = now + (now - last_activity_ < std::chrono::seconds(1) ? SAMPLE_BUSY : SAMPLE_QUIET);
    }
    OutsidePlug::service(ready);
}

void TtyPlug::line_tx(pc::Nanos start, uint8_t byte, pc::CharFormat fmt) {
    last_activity_ = clock_();
    // Looked at again soon: what is sent may be answered on the lines.
    next_sample_ = std::min(next_sample_, last_activity_ + SAMPLE_BUSY);
    OutsidePlug::line_tx(start, byte, fmt);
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
