// The plugs that lead outside, against a real socket and a stand-in UART.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "pcsim/plugs/tcp_plug.h"
#include "pcsim/plugs/tty_plug.h"
#include "platform/machine.h"

using namespace pcsim;

namespace {

struct FakePort : pc::PortSide {
    explicit FakePort(pc::Machine& m) : m_(m) {}
    pc::Machine& machine() override { return m_; }
    pc::CharFormat format() const override { return fmt; }
    void line_rx(uint8_t b, pc::CharFormat f) override { rx.push_back({m_.now(), b, f}); }
    void line_inputs(pc::ModemInputs in) override { inputs = in; }
    struct Rx { pc::Nanos at; uint8_t byte; pc::CharFormat fmt; };
    std::vector<Rx> rx;
    pc::ModemInputs inputs{};
    pc::CharFormat fmt{};
    pc::Machine& m_;
};

int connect_to(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Services the plug until `done` or a few seconds of wall time pass.
template <class Done>
bool pump(OutsidePlug& p, pc::Machine& m, Done done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::vector<pollfd> fds;
        p.poll_fds(fds);
        ::poll(fds.data(), fds.size(), 10);
        p.service(fds);
        m.run_for(10 * pc::MS);
    }
    return true;
}

}  // namespace

TEST(TcpPlug, BytesBothWaysPacedAtTheUartsFormat) {
    pc::Machine m;
    FakePort port(m);
    port.fmt = pc::CharFormat{48, 0x03};  // 2400 bps 8N1: 4.17 ms a character
    TcpListenPlug plug("127.0.0.1", 0);
    ASSERT_NE(plug.bound_port(), 0);
    plug.plug_into(&port);
    m.run_for(1 * pc::MS);
    EXPECT_FALSE(port.inputs.dcd);  // no peer yet

    int peer = connect_to(plug.bound_port());
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(pump(plug, m, [&] { return plug.connected(); }));
    m.run_for(1 * pc::MS);
    EXPECT_TRUE(port.inputs.cts && port.inputs.dsr && port.inputs.dcd);
    EXPECT_FALSE(port.inputs.ri);

    ASSERT_EQ(::write(peer, "abc", 3), 3);
    ASSERT_TRUE(pump(plug, m, [&] { return port.rx.size() == 3; }));
    EXPECT_EQ(port.rx[0].byte, 'a');
    EXPECT_EQ(port.rx[2].byte, 'c');
    EXPECT_EQ(port.rx[0].fmt, port.fmt);  // raw bytes arrive readable
    // Never faster than the line: one character time apart.
    EXPECT_EQ(port.rx[1].at - port.rx[0].at, port.fmt.char_time());
    EXPECT_EQ(port.rx[2].at - port.rx[1].at, port.fmt.char_time());

    plug.line_tx(m.now(), 'Z', port.fmt);
    char got = 0;
    ASSERT_EQ(::read(peer, &got, 1), 1);
    EXPECT_EQ(got, 'Z');

    ::close(peer);
    ASSERT_TRUE(pump(plug, m, [&] { return !plug.connected(); }));
    m.run_for(1 * pc::MS);
    EXPECT_FALSE(port.inputs.dcd);  // the peer has gone

    // The listener takes the next peer.
    peer = connect_to(plug.bound_port());
    ASSERT_TRUE(pump(plug, m, [&] { return plug.connected(); }));
    ::close(peer);
}

// A machine whose code runs on the caller's own context (no horizon, as the
// fuzz targets run it) still gets the peer's bytes and modem lines, at once
// and then a character time apart, not "after a horizon" that never comes.
TEST(TcpPlug, DeliversToAMachineRunOnTheCaller) {
    pc::Machine m;
    m.run_on_caller();
    FakePort port(m);
    port.fmt = pc::CharFormat{12, 0x03};  // 9600 bps 8N1
    TcpListenPlug plug("127.0.0.1", 0);
    ASSERT_NE(plug.bound_port(), 0);
    plug.plug_into(&port);
    int peer = connect_to(plug.bound_port());
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::write(peer, "hi", 2), 2);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (port.rx.size() < 2 && std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> fds;
        plug.poll_fds(fds);
        ::poll(fds.data(), fds.size(), 10);
        plug.service(fds);
        m.idle_until(m.now() + 10 * pc::MS);
    }
    ASSERT_EQ(port.rx.size(), 2u);
    EXPECT_EQ(port.rx[0].byte, 'h');
    EXPECT_EQ(port.rx[1].at - port.rx[0].at, port.fmt.char_time());
    EXPECT_TRUE(port.inputs.dcd);
    ::close(peer);
}

namespace {

bool has_news(const std::vector<std::string>& news, const std::string& words) {
    for (auto& n : news)
        if (n.find(words) != std::string::npos) return true;
    return false;
}

// The descriptors a plug asks to be polled.
std::vector<int> polled(OutsidePlug& p) {
    std::vector<pollfd> fds;
    p.poll_fds(fds);
    std::vector<int> out;
    for (auto& f : fds) out.push_back(f.fd);
    return out;
}

}  // namespace

// A peer that closes or resets while the PC has bytes queued for it and keeps
// sending: the process lives on (a send to a dead socket would raise
// SIGPIPE), the plug says the peer has gone, drops what was queued either
// way, leaves the descriptor out of the poll set, and drops the rest of the
// burst the UART was in the middle of instead of handing it to the next peer.
TEST(TcpPlug, PeerThatGoesWhilePcsimWrites) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        pc::Machine m;
        FakePort port(m);
        port.fmt = pc::CharFormat{48, 0x03};
        TcpListenPlug plug("127.0.0.1", 0);
        plug.plug_into(&port);
        int peer = connect_to(plug.bound_port());
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(pump(plug, m, [&] { return plug.connected(); }));
        EXPECT_TRUE(has_news(plug.take_news(), "peer connected from 127.0.0.1:"));
        // More than the plug takes in at once: some stays queued for the PC.
        std::string flood(20000, 'x');
        ASSERT_GT(::write(peer, flood.data(), flood.size()), 0);
        ASSERT_TRUE(pump(plug, m, [&] { return plug.rx_pending(); }));
        if (reset) {
            linger l{1, 0};
            ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(peer);
        // The UART keeps sending, back to back, without the loop looking at
        // the descriptor: the sends themselves find the peer gone.
        pc::Nanos t = m.now();
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (plug.connected() && std::chrono::steady_clock::now() < end) {
            plug.line_tx(t, 'U', port.fmt);
            t += port.fmt.char_time();
            ::usleep(1000);
        }
        ASSERT_FALSE(plug.connected());
        EXPECT_TRUE(has_news(plug.take_news(), "peer gone ("));
        EXPECT_EQ(plug.link_state(), LinkState::waiting);
        EXPECT_FALSE(plug.rx_pending());
        EXPECT_EQ(polled(plug).size(), 1u);  // the listening socket only
        size_t got_before = port.rx.size();
        m.run_for(200 * pc::MS);
        EXPECT_FALSE(port.inputs.dcd || port.inputs.cts || port.inputs.dsr);
        EXPECT_EQ(port.rx.size(), got_before);  // nothing more of the old peer's bytes

        // The next peer is taken at once and hears nothing of the burst in
        // progress, only what the UART starts after a pause.
        int next = connect_to(plug.bound_port());
        ASSERT_TRUE(pump(plug, m, [&] { return plug.connected(); }));
        plug.line_tx(t, 'U', port.fmt);
        t += 10 * port.fmt.char_time();
        plug.line_tx(t, 'N', port.fmt);
        char got[8] = {};
        ASSERT_EQ(::read(next, got, sizeof got), 1);
        EXPECT_EQ(got[0], 'N');
        ::close(next);
    }
}

// The connecting plug keeps trying: at once, then after 1, 2, 4, 8 and 10 s
// (on its own clock here), connects when a listener appears, and starts again
// when that listener goes.
TEST(TcpPlug, ConnectingPlugRetriesAndReconnects) {
    uint16_t port_no;
    {
        TcpListenPlug probe("127.0.0.1", 0);  // a free port, free again once this is gone
        port_no = probe.bound_port();
    }
    using Clock = TcpConnectPlug::Clock;
    Clock::time_point now = Clock::now();
    pc::Machine m;
    FakePort port(m);
    TcpConnectPlug plug("127.0.0.1", port_no, [&] { return now; });
    plug.plug_into(&port);
    EXPECT_EQ(plug.link_state(), LinkState::reconnecting);
    // Runs service rounds until the attempt in progress has ended.
    auto settle = [&] {
        for (int i = 0; i < 200; ++i) {
            std::vector<pollfd> fds;
            plug.poll_fds(fds);
            if (fds.empty()) return;
            ::poll(fds.data(), fds.size(), 10);
            plug.service(fds);
            if (plug.connected()) return;
        }
    };
    settle();
    auto news = plug.take_news();
    ASSERT_EQ(news.size(), 1u);
    EXPECT_NE(news[0].find("cannot connect (Connection refused)"), std::string::npos) << news[0];
    std::vector<long> pauses;
    for (int i = 0; i < 5; ++i) {
        Clock::duration pause = plug.next_attempt() - now;
        pauses.push_back(long(std::chrono::duration_cast<std::chrono::seconds>(pause).count()));
        now += pause - std::chrono::milliseconds(1);
        plug.service({});
        EXPECT_TRUE(polled(plug).empty()) << "an attempt before its time";
        now += std::chrono::milliseconds(1);
        plug.service({});
        EXPECT_EQ(polled(plug).size(), 1u) << "no attempt when due";
        settle();
    }
    EXPECT_EQ(pauses, (std::vector<long>{1, 2, 4, 8, 10}));
    EXPECT_TRUE(plug.take_news().empty());  // one outage, told once

    auto listener = std::make_unique<TcpListenPlug>("127.0.0.1", port_no);
    now = plug.next_attempt();
    plug.service({});
    settle();
    ASSERT_TRUE(plug.connected());
    EXPECT_EQ(plug.take_news(), std::vector<std::string>{"connected"});
    m.run_for(1 * pc::MS);
    EXPECT_TRUE(port.inputs.dcd);
    // The listener takes it (accepting it) and then goes away.
    std::vector<pollfd> lfds;
    listener->poll_fds(lfds);
    ::poll(lfds.data(), lfds.size(), 1000);
    listener->service(lfds);
    ASSERT_TRUE(listener->connected());
    listener.reset();
    for (int i = 0; i < 100 && plug.connected(); ++i) settle(), ::usleep(10000);
    ASSERT_FALSE(plug.connected());
    EXPECT_EQ(plug.link_state(), LinkState::reconnecting);
    news = plug.take_news();
    ASSERT_EQ(news.size(), 1u);
    EXPECT_NE(news[0].find("; reconnecting"), std::string::npos) << news[0];
    m.run_for(1 * pc::MS);
    EXPECT_FALSE(port.inputs.dcd);
    EXPECT_EQ(plug.next_attempt() - now, std::chrono::seconds(1));  // the pauses start again at 1 s
}

TEST(TtyPlug, TermiosFollowsDivisorAndLcr) {
    struct Case { uint16_t divisor; uint8_t lcr; speed_t speed; tcflag_t size; bool cstopb, parenb, parodd; };
    const Case cases[] = {
        {12, 0x03, B9600, CS8, false, false, false},
        {48, 0x03, B2400, CS8, false, false, false},
        {384, 0x1A, B300, CS7, false, true, false},  // 7E1
        {96, 0x0A, B1200, CS7, false, true, true},   // 7O1
        {6, 0x07, B19200, CS8, true, false, false},  // 8N2
        {1, 0x00, B115200, CS5, false, false, false},
        {1047, 0x03, B110, CS8, false, false, false},  // 110 bps
        {7, 0x03, B19200, CS8, false, false, false},   // 16457 bps: the nearest standard speed
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.divisor);
        termios t{};
        termios_apply_format(t, pc::CharFormat{c.divisor, c.lcr});
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.cstopb);
        EXPECT_EQ(bool(t.c_cflag & PARENB), c.parenb);
        EXPECT_EQ(bool(t.c_cflag & PARODD), c.parodd);
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_FALSE(t.c_lflag & ICANON);
    }
}

namespace {

// A pty whose slave is reached through a link of the test's own, as udev
// gives a USB adapter a stable name: closing the master is the adapter
// pulled out, a new pty behind the same link the adapter back.
struct FakeAdapter {
    explicit FakeAdapter(std::string link_path) : link(std::move(link_path)) { plug_in(); }
    ~FakeAdapter() { pull_out(); }
    void plug_in() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::grantpt(master);
        ::unlockpt(master);
        slave = ::ptsname(master);
        ::symlink(slave.c_str(), link.c_str());
    }
    void pull_out() {
        if (master < 0) return;
        ::unlink(link.c_str());
        ::close(master);
        master = -1;
    }
    std::string read_all() {
        std::string out;
        char buf[64];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        return out;
    }
    std::string link, slave;
    int master = -1;
};

struct TempFolder {
    TempFolder() {
        char t[] = "/tmp/plugs-test-XXXXXX";
        path = ::mkdtemp(t);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

}  // namespace

TEST(TtyPlug, LockFileKeepsASecondProgramOutAndStaleOnesAreTakenOver) {
    TempFolder dir;
    FakeAdapter adapter(dir.path + "/ttyUSB9");
    std::string lock = dir.path + "/" + lock_file_name(adapter.slave);
    EXPECT_EQ(lock_file_name("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(lock_file_name("/dev/pts/3"), "LCK..pts_3");
    {
        TtyPlug first(adapter.link, {dir.path});
        EXPECT_EQ(first.lock_path(), lock);  // named after the device, not the link to it
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
        std::ifstream f(lock);
        std::string held((std::istreambuf_iterator<char>(f)), {});
        EXPECT_EQ(held, text);
        try {
            TtyPlug second(adapter.link, {dir.path});
            ADD_FAILURE() << "a second plug opened the device";
        } catch (const PlugError& e) {
            EXPECT_EQ(std::string(e.what()), "tty " + adapter.link + ": in use by PID " + std::to_string(::getpid()) +
                                                 " (lock file " + lock + ")");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(lock));  // gone with its plug

    // A lock left behind by a process that has ended.
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    {
        std::ofstream f(lock);
        f << std::string(10 - std::to_string(dead).size(), ' ') << dead << "\n";
    }
    TtyPlug again(adapter.link, {dir.path});
    EXPECT_EQ(again.lock_path(), lock);
}

// A lock whose owner still runs: it stands while it can be the owner's for
// this very device, and is taken over once it is plainly left from an earlier
// device of that name (a pty's number is reused as soon as it is free).
TEST(TtyPlug, LockOfALiveProcessStandsUnlessLeftFromAnEarlierDevice) {
    TempFolder dir;
    FakeAdapter adapter(dir.path + "/ttyUSB9");
    std::string lock = dir.path + "/" + lock_file_name(adapter.slave);
    struct stat dev{};
    ASSERT_EQ(::stat(adapter.slave.c_str(), &dev), 0);
    struct Case { const char* what; bool older_than_device, owner_has_device, taken_over; };
    const Case cases[] = {
        {"left from an earlier device", true, false, true},
        {"taken, its device about to be opened", false, false, false},
        {"the device's node changed under its holder", true, true, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t owner = ::fork();
        if (owner == 0) {
            if (c.owner_has_device && ::open(adapter.slave.c_str(), O_RDWR | O_NOCTTY) < 0) ::_exit(1);
            char one = 1;
            if (::write(ready[1], &one, 1) != 1) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        char one = 0;
        ASSERT_EQ(::read(ready[0], &one, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        { std::ofstream(lock) << std::string(10 - std::to_string(owner).size(), ' ') << owner << "\n"; }
        if (c.older_than_device) {
            timespec times[2] = {dev.st_ctim, dev.st_ctim};
            times[0].tv_sec -= 10;
            times[1].tv_sec -= 10;
            ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), times, 0), 0);
        }
        try {
            TtyPlug plug(adapter.link, {dir.path});
            EXPECT_TRUE(c.taken_over) << "opened a device another process may hold";
            EXPECT_EQ(plug.lock_path(), lock);
        } catch (const PlugError& e) {
            EXPECT_FALSE(c.taken_over) << e.what();
            EXPECT_EQ(std::string(e.what()), "tty " + adapter.link + ": in use by PID " + std::to_string(owner) +
                                                 " (lock file " + lock + ")");
        }
        ::kill(owner, SIGKILL);
        ::waitpid(owner, nullptr, 0);
        std::filesystem::remove(lock);
    }
}

TEST(TtyPlug, OpenErrorsSayWhy) {
    TempFolder dir;
    try {
        TtyPlug p(dir.path + "/ttyNONE", {dir.path});
        ADD_FAILURE() << "opened a device that is not there";
    } catch (const PlugError& e) {
        EXPECT_EQ(std::string(e.what()), "tty " + dir.path + "/ttyNONE: no such device");
    }
    // A device of a group this process is not in.
    std::string dev = dir.path + "/ttyS7";
    { std::ofstream f(dev); }
    gid_t foreign = 0;
    std::vector<gid_t> mine(size_t(std::max(::getgroups(0, nullptr), 0)));
    ::getgroups(int(mine.size()), mine.data());
    mine.push_back(::getegid());
    for (gid_t g = 20; g < 60000 && !foreign; ++g)
        if (std::find(mine.begin(), mine.end(), g) == mine.end() && ::getgrgid(g)) foreign = g;
    ASSERT_NE(foreign, 0u);
    if (::chown(dev.c_str(), ::geteuid(), foreign) != 0) GTEST_SKIP() << "cannot give a file to another group";
    std::string group = ::getgrgid(foreign)->gr_name;
    EXPECT_EQ(tty_open_error(dev, EACCES), "permission denied: " + dev + " belongs to group " + group +
                                               ", which you are not in (sudo usermod -aG " + group +
                                               " $USER, then log in again)");
    EXPECT_EQ(tty_open_error(dev, EBUSY), "in use by another program (it holds the device exclusively)");
}

TEST(TtyPlug, DeviceThatVanishesIsReopenedWhenItReturns) {
    TempFolder dir;
    FakeAdapter adapter(dir.path + "/ttyUSB9");
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    pc::Machine m;
    FakePort port(m);
    port.fmt = pc::CharFormat{6, 0x03};  // 19200 8N1
    TtyPlug plug(adapter.link, {dir.path}, [&] { return now; });
    plug.plug_into(&port);
    std::string first_lock = plug.lock_path();

    adapter.pull_out();
    ASSERT_TRUE(pump(plug, m, [&] { return !plug.connected(); }));
    EXPECT_EQ(plug.link_state(), LinkState::reconnecting);
    EXPECT_EQ(plug.link_status(), "tty " + adapter.link + " reconnecting");
    EXPECT_FALSE(std::filesystem::exists(first_lock));  // the number may go to another pty now
    EXPECT_EQ(plug.lock_path(), "");
    ASSERT_EQ(plug.next_due(), now + std::chrono::seconds(1));
    // Not back yet: one piece of news for the outage, and the pause doubles.
    now += std::chrono::seconds(1);
    ASSERT_TRUE(pump(plug, m, [&] { return plug.next_attempt() > now; }));
    EXPECT_EQ(plug.next_attempt(), now + std::chrono::seconds(2));
    now += std::chrono::seconds(2);
    ASSERT_TRUE(pump(plug, m, [&] { return plug.next_attempt() > now; }));
    auto news = plug.take_news();
    ASSERT_EQ(news.size(), 2u);
    EXPECT_NE(news[0].find("peer gone (hung up); reconnecting"), std::string::npos) << news[0];
    EXPECT_EQ(news[1], "cannot open (no such device); trying again");

    // Back, but another program took it first: tried again until it is free.
    adapter.plug_in();
    std::string lock = dir.path + "/" + lock_file_name(adapter.slave);
    { std::ofstream(lock) << "         1\n"; }
    now = plug.next_attempt();
    ASSERT_TRUE(pump(plug, m, [&] { return plug.next_attempt() > now; }));
    EXPECT_FALSE(plug.connected());
    EXPECT_EQ(plug.take_news(), std::vector<std::string>{"cannot open (in use by PID 1 (lock file " + lock +
                                                         ")); trying again"});
    std::filesystem::remove(lock);
    now = plug.next_attempt();
    ASSERT_TRUE(pump(plug, m, [&] { return plug.connected(); }));
    EXPECT_EQ(plug.take_news(), std::vector<std::string>{"reopened"});
    EXPECT_EQ(plug.link_state(), LinkState::connected);
    // The lock follows the device behind the link.
    EXPECT_EQ(plug.lock_path(), dir.path + "/" + lock_file_name(adapter.slave));
    EXPECT_TRUE(std::filesystem::exists(plug.lock_path()));
    // Bytes pass both ways again.
    plug.line_tx(m.now(), 'K', port.fmt);
    std::string got;
    ASSERT_TRUE(pump(plug, m, [&] { got += adapter.read_all(); return got == "K"; }));
    ASSERT_EQ(::write(adapter.master, "ok", 2), 2);
    ASSERT_TRUE(pump(plug, m, [&] { return port.rx.size() == 2; }));
    EXPECT_EQ(port.rx[1].byte, 'k');
}
