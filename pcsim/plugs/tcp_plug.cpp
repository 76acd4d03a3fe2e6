/*
 * Carries a port's bytes over TCP without ever blocking the caller on a connection. Both plugs
 * work from a poll loop: poll_fds() names the descriptors to watch, service() acts on what poll()
 * reported, and a new peer is handed to peer_arrived(). The connecting plug walks its address list
 * one socket at a time, with next_due() giving the moment service() must run even if no descriptor
 * is ready. The listening plug takes peers from its listening socket and turns away extra ones
 * while one is connected.
 */
#include "pcsim/plugs/tcp_plug.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pcsim {

namespace {

// Without this, Nagle's algorithm may hold back small writes until earlier data is acknowledged,
// which delays traffic sent a few bytes at a time.
void set_nodelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Frees the getaddrinfo() result on every way out, including a PlugError thrown from a
// constructor.
struct AddrList {
    addrinfo* list = nullptr;
    ~AddrList() { if (list) ::freeaddrinfo(list); }
};

void resolve(AddrList& out, const std::string& host, uint16_t port, bool passive, const std::string& what) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (passive) hints.ai_flags = AI_PASSIVE;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &out.list);
    if (rc != 0) throw PlugError(what + ": cannot resolve '" + host + "': " + ::gai_strerror(rc));
}

std::string numeric_address(const sockaddr* a, socklen_t len) {
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    // The numeric flags keep this from doing a reverse name lookup, which could stall the poll
    // loop.
    if (::getnameinfo(a, len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return a->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + serv : std::string(host) + ":" + serv;
}

// CTS, DSR, DCD and RI in that order. A TCP stream carries no modem lines, so they are fixed for
// as long as a peer is there.
const pc::ModemInputs LIVE{true, true, true, false};

}  // namespace

// ---- connecting ----------------------------------------------------------

TcpConnectPlug::TcpConnectPlug(const std::string& host, uint16_t port, std::function<Clock::time_point()> clock)
    : clock_(std::move(clock)) {
    label_ = "tcp " + host + ":" + std::to_string(port);
    set_socket(true);
    set_state(LinkState::reconnecting);
    AddrList list;
    resolve(list, host, port, false, label_);
    for (addrinfo* a = list.list; a; a = a->ai_next) {
        Address ad;
        // Copied because the list is freed when the constructor ends, while later attempts still
        // need the addresses; the name is not resolved again.
        std::memcpy(&ad.addr, a->ai_addr, std::min<size_t>(a->ai_addrlen, sizeof ad.addr));
        ad.len = a->ai_addrlen;
        addrs_.push_back(ad);
    }
    if (addrs_.empty()) throw PlugError(label_ + ": cannot resolve '" + host + "': no address");
    start_attempt();
}

TcpConnectPlug::~TcpConnectPlug() {
    if (connect_fd_ >= 0) ::close(connect_fd_);
}

void TcpConnectPlug::start_attempt() {
    next_addr_ = 0;
    last_error_ = "no address";
    try_address();
}

// Tries the addresses from `next_addr_` on until one is in progress or
// connected; the attempt has failed when none is left.
void TcpConnectPlug::try_address() {
    while (next_addr_ < addrs_.size()) {
        const Address& a = addrs_[next_addr_];
        int fd = ::socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            last_error_ = errno_text();
            ++next_addr_;
            continue;
        }
        int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len);
        if (rc == 0 || errno == EINPROGRESS) {
            connect_fd_ = fd;
            // Each address gets the full timeout. With two that never answer, the first is dropped
            // after 5 s and the second after 10 s, and only then has the attempt failed.
            deadline_ = clock_() + CONNECT_TIMEOUT;
            if (rc == 0) finish_connect();
            return;
        }
        // Taken before close(), which may change errno.
        last_error_ = errno_text();
        ::close(fd);
        ++next_addr_;
    }
    attempt_failed(last_error_);
}

void TcpConnectPlug::attempt_failed(const std::string& why) {
    retry_.start(clock_());
    // Once an outage: a peer that stays away is not news every ten seconds.
    if (!outage_reported_) add_news("cannot connect (" + why + "); trying again");
    outage_reported_ = true;
}

void TcpConnectPlug::finish_connect() {
    int fd = connect_fd_;
    // Cleared before the handover, so that poll_fds() and the destructor no longer treat the
    // socket as a pending connection.
    connect_fd_ = -1;
    set_nodelay(fd);
    retry_.reset();
    outage_reported_ = false;
    peer_arrived(fd, LIVE, "connected");
}

std::string TcpConnectPlug::peer_closed() {
    set_state(LinkState::reconnecting);
    retry_.start(clock_());
    outage_reported_ = false;
    return "reconnecting";
}

void TcpConnectPlug::poll_fds(std::vector<pollfd>& out) {
    // A non-blocking connect() reports its end, good or bad, by making the socket writable.
    if (connect_fd_ >= 0) out.push_back(pollfd{connect_fd_, POLLOUT, 0});
    OutsidePlug::poll_fds(out);
}

void TcpConnectPlug::service(const std::vector<pollfd>& ready) {
    OutsidePlug::service(ready);
    if (connect_fd_ >= 0) {
        auto it = std::find_if(ready.begin(), ready.end(), [&](const pollfd& p) { return p.fd == connect_fd_; });
        // Any event counts, since a refused connection may show as POLLERR or POLLHUP.
        bool done = it != ready.end() && it->revents;
        if (!done && clock_() < deadline_) return;
        int err = 0;
        socklen_t len = sizeof err;
        // Being ready does not mean being connected: SO_ERROR holds the outcome, 0 for success.
        if (done && ::getsockopt(connect_fd_, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
        if (done && err == 0) {
            finish_connect();
            return;
        }
        last_error_ = done ? std::strerror(err) : "timed out";
        ::close(connect_fd_);
        connect_fd_ = -1;
        ++next_addr_;
        try_address();
        return;
    }
    if (io_fd_ < 0 && clock_() >= retry_.next()) start_attempt();
}

std::optional<TcpConnectPlug::Clock::time_point> TcpConnectPlug::next_due() const {
    if (connect_fd_ >= 0) return deadline_;
    if (io_fd_ < 0) return retry_.next();
    return std::nullopt;
}

// ---- listening -----------------------------------------------------------

TcpListenPlug::TcpListenPlug(const std::string& host, uint16_t port) {
    label_ = "listen " + host + ":" + std::to_string(port);
    set_socket(true);
    set_state(LinkState::waiting);
    AddrList addrs;
    resolve(addrs, host, port, true, label_);
    std::string last_error = "no address";
    for (addrinfo* a = addrs.list; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) { last_error = errno_text(); continue; }
        // Lets the port be bound again while connections of an earlier run linger in TIME_WAIT.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) < 0 || ::listen(fd, 1) < 0) {
            last_error = errno_text();
            ::close(fd);
            continue;
        }
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
        // Asked back from the socket because port 0 lets the system choose: the label then shows
        // the real port, not 0.
        bound_port_ = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                               : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
        label_ = "listen " + host + ":" + std::to_string(bound_port_);
        listen_fd_ = fd;
        return;
    }
    throw PlugError(label_ + ": cannot listen: " + last_error);
}

TcpListenPlug::~TcpListenPlug() {
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

void TcpListenPlug::poll_fds(std::vector<pollfd>& out) {
    if (listen_fd_ >= 0) out.push_back(pollfd{listen_fd_, POLLIN, 0});
    OutsidePlug::poll_fds(out);
}

void TcpListenPlug::service(const std::vector<pollfd>& ready) {
    // The peer that has gone first, so that one waiting now is taken at once.
    OutsidePlug::service(ready);
    bool pending = std::any_of(ready.begin(), ready.end(),
                               [&](const pollfd& p) { return p.fd == listen_fd_ && (p.revents & POLLIN); });
    while (pending && listen_fd_ >= 0) {
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Only this one connection was lost or the call interrupted, so others may still be
            // queued.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;  // none left (or out of descriptors: the next round tries again)
        }
        // Accepted and closed at once, so that an extra caller sees the refusal instead of waiting
        // in the queue.
        if (connected()) {
            ::close(fd);  // one peer at a time
            continue;
        }
        set_nodelay(fd);
        peer_arrived(fd, LIVE, "peer connected from " + numeric_address(reinterpret_cast<sockaddr*>(&from), len));
    }
}

std::string TcpListenPlug::peer_closed() {
    set_state(LinkState::waiting);
    return "waiting for the next peer";
}

}  // namespace pcsim
