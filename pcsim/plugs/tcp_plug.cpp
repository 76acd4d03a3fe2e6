#include "pcsim/plugs/tcp_plug.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pcsim {

namespace {

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void set_nodelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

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

const pc::ModemInputs LIVE{true, true, true, false};

}  // namespace

TcpConnectPlug::TcpConnectPlug(const std::string& host, uint16_t port, int timeout_ms) {
    label_ = "tcp " + host + ":" + std::to_string(port);
    AddrList addrs;
    resolve(addrs, host, port, false, label_);
    std::string last_error = "no address";
    for (addrinfo* a = addrs.list; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) { last_error = errno_text(); continue; }
        set_nonblocking(fd);
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc < 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int n;
            do n = ::poll(&p, 1, timeout_ms); while (n < 0 && errno == EINTR);
            if (n == 0) { ::close(fd); last_error = "timed out"; continue; }
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err ? -1 : 0;
            errno = err;
        }
        if (rc < 0) { last_error = errno_text(); ::close(fd); continue; }
        set_nodelay(fd);
        io_fd_ = fd;
        set_inputs(LIVE);
        return;
    }
    throw PlugError(label_ + ": cannot connect: " + last_error);
}

void TcpConnectPlug::peer_closed() { set_inputs({}); }

TcpListenPlug::TcpListenPlug(const std::string& host, uint16_t port) {
    label_ = "listen " + host + ":" + std::to_string(port);
    AddrList addrs;
    resolve(addrs, host, port, true, label_);
    std::string last_error = "no address";
    for (addrinfo* a = addrs.list; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) { last_error = errno_text(); continue; }
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) < 0 || ::listen(fd, 1) < 0) {
            last_error = errno_text();
            ::close(fd);
            continue;
        }
        set_nonblocking(fd);
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
        bound_port_ = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                               : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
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
    for (auto& p : ready) {
        if (p.fd != listen_fd_ || !(p.revents & POLLIN)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (io_fd_ >= 0) {
            ::close(fd);  // one peer at a time
            continue;
        }
        set_nodelay(fd);
        io_fd_ = fd;
        set_inputs(LIVE);
    }
    OutsidePlug::service(ready);
}

void TcpListenPlug::peer_closed() { set_inputs({}); }

}  // namespace pcsim
