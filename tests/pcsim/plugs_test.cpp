// The plugs that lead outside, against a real socket and a stand-in UART.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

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

TEST(TcpPlug, RefusedConnectionIsAPlugError) {
    uint16_t port;
    {
        TcpListenPlug probe("127.0.0.1", 0);  // a free port, free again once this is gone
        port = probe.bound_port();
    }
    try {
        TcpConnectPlug p("127.0.0.1", port);
        ADD_FAILURE() << "connected";
    } catch (const PlugError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot connect"), std::string::npos) << e.what();
    }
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
