#include "tools/line_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/line_log.h"
#include "tools/link_log.h"

namespace linktools {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in address_of(const RelayEnd& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port);
    // Only dotted addresses pass; no name lookup is done, so "localhost" throws.
    if (inet_pton(AF_INET, e.host.c_str(), &a.sin_addr) != 1)
        throw std::runtime_error("linerelay: not an IPv4 address: " + e.host);
    return a;
}

// Sends small writes at once instead of gathering them, so single bytes keep their pace as on a
// serial line.
void no_delay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

uint16_t parse_port(const std::string& s) {
    // The length and digit tests come before stoul, which would otherwise accept a sign or leading
    // spaces and could throw out_of_range itself. "65536" gets past them and fails the range test.
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos || std::stoul(s) > 65535)
        throw std::invalid_argument("not a port number: '" + s + "'");
    return uint16_t(std::stoul(s));
}

}  // namespace

RelayEnd parse_relay_end(const std::string& text) {
    RelayEnd e;
    std::string rest;
    if (text.starts_with("listen:")) {
        rest = text.substr(7);
    } else if (text.starts_with("connect:")) {
        e.listen = false;
        rest = text.substr(8);
    } else {
        throw std::invalid_argument("'" + text + "' is neither listen:[HOST:]PORT nor connect:HOST:PORT");
    }
    auto colon = rest.rfind(':');
    if (colon == std::string::npos) {
        if (!e.listen) throw std::invalid_argument("connect needs HOST:PORT, not '" + rest + "'");
        e.port = parse_port(rest);
    } else {
        e.host = rest.substr(0, colon);
        e.port = parse_port(rest.substr(colon + 1));
    }
    return e;
}

struct LineRelay::Impl {
    RelayEnd end[2];
    int listen_fd[2] = {-1, -1};
    int peer_fd[2] = {-1, -1};
    int wake[2] = {-1, -1};
    Clock::time_point started = Clock::now();
    Clock::time_point next_connect = Clock::now();
    std::mutex lock;
    std::vector<std::pair<Side, std::vector<uint8_t>>> injections;
    bool drop[2] = {false, false};
    int drop_value[2] = {-1, -1};  // the next byte of this value from a side is lost
    bool stop = false;
    std::ofstream log;
    std::string log_pc;

    void close_peer(int s) {
        if (peer_fd[s] >= 0) close(peer_fd[s]);
        peer_fd[s] = -1;
    }
    // Wakes the relay's thread from its poll.
    void nudge() { [[maybe_unused]] auto n = write(wake[1], "x", 1); }
};

LineRelay::LineRelay(RelayEnd a, RelayEnd b, const std::string& log_path, const std::string& log_pc)
    : impl_(std::make_unique<Impl>()) {
    impl_->end[A] = std::move(a);
    impl_->end[B] = std::move(b);
    impl_->log_pc = log_pc;
    if (!log_path.empty()) {
        impl_->log.open(log_path, std::ios::out | std::ios::trunc);
        if (!impl_->log) throw std::runtime_error("linerelay: cannot write " + log_path);
    }
    for (int s = 0; s < 2; ++s) {
        const RelayEnd& e = impl_->end[s];
        sockaddr_in addr = address_of(e);
        if (!e.listen) {
            // For a connecting end port() gives the port it connects to.
            bound_[s] = e.port;
            continue;
        }
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
            std::string why = std::strerror(errno);
            if (fd >= 0) close(fd);
            for (int t = 0; t < s; ++t)
                if (impl_->listen_fd[t] >= 0) close(impl_->listen_fd[t]);
            throw std::runtime_error("linerelay: cannot listen on " + e.host + ":" + std::to_string(e.port) + ": " + why);
        }
        // Reads the real port back: when 0 was asked for, the system has picked one, and port()
        // must report that.
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        bound_[s] = ntohs(addr.sin_port);
        impl_->listen_fd[s] = fd;
    }
    // Non-blocking at both ends: the thread can drain the pipe until it is empty without hanging,
    // and a nudge into a full pipe returns at once, the bytes already there being enough to wake
    // the poll.
    if (pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("linerelay: pipe failed");
    // Started last, since run() uses the descriptors and log set up above.
    thread_ = std::thread([this] { run(); });
}

LineRelay::~LineRelay() {
    {
        std::lock_guard g(impl_->lock);
        impl_->stop = true;
    }
    impl_->nudge();
    // The thread must have ended before the descriptors it polls are closed below.
    thread_.join();
    for (int s = 0; s < 2; ++s) {
        impl_->close_peer(s);
        if (impl_->listen_fd[s] >= 0) close(impl_->listen_fd[s]);
    }
    close(impl_->wake[0]);
    close(impl_->wake[1]);
}

bool LineRelay::wait_connected(int timeout_ms) const {
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // The flags are tested before the clock, so a timeout of 0 still succeeds when both peers are
    // already there.
    while (!(connected(A) && connected(B))) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void LineRelay::drop_connections() {
    drop_connections(A);
    drop_connections(B);
}

// Only asks for the drop. The thread closes the socket on its next pass, so connected() may still
// be true just after this returns.
void LineRelay::drop_connections(Side s) {
    {
        std::lock_guard g(impl_->lock);
        impl_->drop[s] = true;
    }
    impl_->nudge();
}

void LineRelay::inject(Side to, std::vector<uint8_t> bytes) {
    {
        std::lock_guard g(impl_->lock);
        impl_->injections.emplace_back(to, std::move(bytes));
    }
    impl_->nudge();
}

void LineRelay::drop_next(Side from, uint8_t value) {
    std::lock_guard g(impl_->lock);
    impl_->drop_value[from] = value;
}

// Uses the steady clock, so log times don't jump when the system time is set.
int64_t LineRelay::now_us() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - impl_->started).count();
}

void LineRelay::run() {
    Impl& m = *impl_;
    auto hang_up = [&](int s) {
        m.close_peer(s);
        connected_[s] = false;
    };
    auto deliver = [&](int to, const uint8_t* p, size_t n) {
        if (m.peer_fd[to] < 0) return;  // nothing plugged in at that end: lost
        size_t done = 0;
        while (done < n) {
            ssize_t w = send(m.peer_fd[to], p + done, n - done, MSG_NOSIGNAL);
            if (w <= 0) {
                if (w < 0 && errno == EINTR) continue;
                hang_up(to);
                return;
            }
            done += size_t(w);
        }
        if (m.log.is_open()) {
            int64_t us = now_us();
            for (size_t i = 0; i < n; ++i) m.log << pc::line_log_entry(us, m.log_pc, 1, to == B, p[i]) << '\n';
            m.log.flush();
        }
    };
    for (;;) {
        std::vector<std::pair<Side, std::vector<uint8_t>>> inject;
        bool drop[2] = {false, false};
        {
            std::lock_guard g(m.lock);
            if (m.stop) return;
            inject.swap(m.injections);
            std::swap(drop, m.drop);
        }
        for (int s = 0; s < 2; ++s) {
            if (!drop[s]) continue;
            hang_up(s);
        }
        for (auto& [to, bytes] : inject) deliver(to, bytes.data(), bytes.size());
        // Connecting ends come back only while the line is not cut.
        if (!cut_ && Clock::now() >= m.next_connect) {
            for (int s = 0; s < 2; ++s) {
                if (m.end[s].listen || m.peer_fd[s] >= 0) continue;
                sockaddr_in addr = address_of(m.end[s]);
                int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                    no_delay(fd);
                    m.peer_fd[s] = fd;
                    connected_[s] = true;
                } else if (fd >= 0) {
                    close(fd);
                }
            }
            m.next_connect = Clock::now() + std::chrono::milliseconds(100);
        }

        std::vector<pollfd> fds{{m.wake[0], POLLIN, 0}};
        int index[2][2] = {{-1, -1}, {-1, -1}};  // [side][listen, peer]
        for (int s = 0; s < 2; ++s) {
            if (m.listen_fd[s] >= 0) {
                index[s][0] = int(fds.size());
                fds.push_back({m.listen_fd[s], POLLIN, 0});
            }
            if (m.peer_fd[s] >= 0) {
                index[s][1] = int(fds.size());
                fds.push_back({m.peer_fd[s], POLLIN, 0});
            }
        }
        if (poll(fds.data(), fds.size(), 50) < 0 && errno != EINTR) return;
        if (fds[0].revents) {
            char junk[64];
            while (read(m.wake[0], junk, sizeof junk) > 0) {
            }
        }
        for (int s = 0; s < 2; ++s) {
            if (index[s][0] >= 0 && (fds[size_t(index[s][0])].revents & POLLIN)) {
                int fd = accept4(m.listen_fd[s], nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    // One peer a side: a newcomer replaces the old one, as
                    // plugging in another cable would.
                    m.close_peer(s);
                    no_delay(fd);
                    m.peer_fd[s] = fd;
                    connected_[s] = true;
                }
            }
            if (index[s][1] >= 0 && (fds[size_t(index[s][1])].revents & (POLLIN | POLLHUP | POLLERR))) {
                if (m.peer_fd[s] != fds[size_t(index[s][1])].fd) continue;  // replaced meanwhile
                uint8_t buf[4096];
                ssize_t n = recv(m.peer_fd[s], buf, sizeof buf, 0);
                if (n <= 0) {
                    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                    hang_up(s);
                    continue;
                }
                if (cut_) continue;
                passed_[s] += uint64_t(n);
                size_t kept = size_t(n);
                {
                    std::lock_guard g(m.lock);
                    int& v = m.drop_value[s];
                    for (size_t i = 0; v >= 0 && i < kept; ++i) {
                        if (buf[i] != v) continue;
                        std::memmove(buf + i, buf + i + 1, kept - i - 1);
                        --kept;
                        v = -1;
                        ++dropped_;
                    }
                }
                deliver(1 - s, buf, kept);
            }
        }
    }
}

}  // namespace linktools
