/*
 * Runs LineRelay against real TCP sockets on the loopback address, with a Peer playing the program
 * at each end. The first test sends bytes both ways through cuts, injections and dropped
 * connections, then compares the log with what got through. The second chains two relays to see a
 * connecting end dial again, and the third covers the text form of an end. Tests wait for
 * wait_connected before sending, and reads have time limits, so a lost byte fails a test instead
 * of hanging it.
 */
#include "tools/line_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tools/link_log.h"

namespace {

using namespace linktools;
using namespace std::chrono_literals;

struct Peer {
    int fd = -1;
    explicit Peer(uint16_t port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A constructor cannot use the ASSERT macros, so a failed connect is recorded and the test
        // runs on.
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect " << port;
    }
    ~Peer() {
        if (fd >= 0) close(fd);
    }
    void send_text(const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), 0), ssize_t(s.size())); }
    // What arrives within the time (stops early once `want` bytes came).
    std::string receive(size_t want, int ms = 2000) {
        std::string got;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < want && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            // Short waits of 20 ms let the loop look at the deadline again even when nothing
            // arrives.
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[256];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            // Takes all that is there, so the result can be longer than `want` and surplus bytes
            // show up in the comparison.
            got.append(buf, size_t(n));
        }
        return got;
    }
    bool closed_by_peer(int ms = 2000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char c;
        // Zero from recv means the other side ended the connection; a waiting byte or an error
        // counts as not closed.
        return recv(fd, &c, 1, 0) == 0;
    }
};

TEST(LineRelay, PassesCutsInjectsAndLogs) {
    auto log = std::filesystem::temp_directory_path() / ("relay_test_" + std::to_string(getpid()) + ".log");
    {
        LineRelay relay(RelayEnd{}, RelayEnd{}, log.string(), "dosbox");
        ASSERT_NE(relay.port(LineRelay::A), 0);
        ASSERT_NE(relay.port(LineRelay::A), relay.port(LineRelay::B));
        Peer a(relay.port(LineRelay::A)), b(relay.port(LineRelay::B));
        ASSERT_TRUE(relay.wait_connected(2000));

        a.send_text("\x19\x05");
        EXPECT_EQ(b.receive(2), "\x19\x05");
        b.send_text("\x13");
        EXPECT_EQ(a.receive(1), "\x13");

        relay.cut();
        a.send_text("lost");
        b.send_text("lost too");
        // Asks for one byte, so that a single leaked byte would show, and waits only briefly
        // because none should come.
        EXPECT_EQ(b.receive(1, 300), "");
        EXPECT_EQ(a.receive(1, 300), "");
        relay.restore();
        a.send_text("x");
        // Also shows that the cut threw "lost" away: had it been held back, its first letter would
        // arrive before the x.
        EXPECT_EQ(b.receive(1), "x");

        relay.inject(LineRelay::A, {0xFF, 0x00});
        // The length is given because the zero byte would otherwise end the string early.
        EXPECT_EQ(a.receive(2), std::string("\xFF\x00", 2));

        // Dropped connections: both peers see the end; new ones are taken.
        relay.drop_connections();
        EXPECT_TRUE(a.closed_by_peer());
        EXPECT_TRUE(b.closed_by_peer());
        Peer a2(relay.port(LineRelay::A)), b2(relay.port(LineRelay::B));
        ASSERT_TRUE(relay.wait_connected(2000));
        b2.send_text("y");
        EXPECT_EQ(a2.receive(1), "y");
    }
    // The relay's scope has ended, so the log is read after its writer is gone.
    auto bytes = read_line_log_file(log.string());
    std::string tx, rx;
    for (const auto& e : bytes) {
        EXPECT_EQ(e.pc, "dosbox");
        (e.tx ? tx : rx) += char(e.byte);
    }
    // tx is what end A sent and rx what went to it, injected bytes included. Bytes sent during the
    // cut are in neither.
    EXPECT_EQ(tx, "\x19\x05x");
    EXPECT_EQ(rx, std::string("\x13\xFF\x00y", 4));
    std::filesystem::remove(log);
}

TEST(LineRelay, ConnectingEndComesBackAfterADrop) {
    LineRelay far(RelayEnd{}, RelayEnd{});  // stands for a PC that listens
    Peer pc(far.port(LineRelay::A));
    // End B dials the far relay, whose port must be known first. The chain is dosbox, relay, far,
    // pc.
    LineRelay relay(RelayEnd{}, RelayEnd{false, "127.0.0.1", far.port(LineRelay::B)});
    Peer dosbox(relay.port(LineRelay::A));
    ASSERT_TRUE(relay.wait_connected(2000));
    // Both relays must report their ends connected, as either may notice the shared connection
    // later than the other.
    ASSERT_TRUE(far.wait_connected(2000));
    dosbox.send_text("k");
    EXPECT_EQ(pc.receive(1), "k");

    relay.cut();
    // The cut comes first, so that the dropped end finds the line already cut when it would dial
    // again.
    relay.drop_connections();
    EXPECT_TRUE(dosbox.closed_by_peer());
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(relay.connected(LineRelay::B));  // stays away while cut
    relay.restore();
    Peer dosbox2(relay.port(LineRelay::A));
    ASSERT_TRUE(relay.wait_connected(2000));
    ASSERT_TRUE(far.wait_connected(2000));
    pc.send_text("back");
    EXPECT_EQ(dosbox2.receive(4), "back");
}

TEST(LineRelay, EndTexts) {
    RelayEnd e = parse_relay_end("listen:5000");
    EXPECT_TRUE(e.listen);
    EXPECT_EQ(e.host, "127.0.0.1");
    EXPECT_EQ(e.port, 5000);
    e = parse_relay_end("connect:127.0.0.1:23");
    EXPECT_FALSE(e.listen);
    EXPECT_EQ(e.port, 23);
    // In turn: no kind, no port, a port above 65535, no host, a port that is no number, an unknown
    // kind.
    for (const char* bad : {"5000", "listen:", "listen:70000", "connect:5000", "connect:host:x1", "dial:1:2"})
        EXPECT_THROW(parse_relay_end(bad), std::invalid_argument) << bad;
}

}  // namespace
