/*
 * Plays a TCP server on the loopback address from a background thread that handles one connection
 * at a time. What it reads goes through take(), which splits it into data and line states, and in
 * echo mode is then written back unchanged. Callers get copies made under the mutex that take()
 * holds. A pipe lets the destructor wake the thread from a poll that has no timeout.
 */
#include "tests/dosbox/line_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace dosbox {

LinePeer::LinePeer(Behaviour b, bool lines_up) : behaviour_(b), lines_up_(lines_up) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero here, so the kernel picks a free one at bind and getsockname reads it
    // back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, 1) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        close(listen_fd_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(a.sin_port);
    // Started last, because serve() uses the listening socket and the pipe at once.
    thread_ = std::thread([this] { serve(); });
}

LinePeer::~LinePeer() {
    char c = 0;
    if (write(wake_[1], &c, 1) != 1) { /* the thread then ends with the socket closed below */ }
    thread_.join();
    close(listen_fd_);
    close(wake_[0]);
    close(wake_[1]);
}

std::string LinePeer::serial_line(int n) const {
    return "serial" + std::to_string(n) + "=nullmodem server:127.0.0.1 port:" + std::to_string(port_);
}

// The escape flag is a member because a read can end between 0xFF and its second byte. For
// example, FF 03 41 FF FF adds 03 to the states and 41 FF to the data.
void LinePeer::take(const uint8_t* p, size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < n; ++i) {
        if (escape_) {
            escape_ = false;
            if (p[i] == 0xFF)
                data_.push_back(char(0xFF));
            else
                states_.push_back(p[i]);
        } else if (p[i] == 0xFF) {
            escape_ = true;
        } else {
            data_.push_back(char(p[i]));
        }
    }
}

void LinePeer::serve() {
    int conn = -1;
    for (;;) {
        // The second slot watches the listener only while there is no connection, so a further
        // client waits in the backlog.
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {conn >= 0 ? conn : listen_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) break;
        if (!fds[1].revents) continue;
        if (conn < 0) {
            conn = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            connected_ = conn >= 0;
            if (conn >= 0 && lines_up_) {
                const uint8_t cts_dsr[2] = {0xFF, 0x03};
                if (write(conn, cts_dsr, 2) != 2) { /* a line that went at once reads as closed next */ }
            }
            continue;
        }
        uint8_t buf[4096];
        ssize_t n = read(conn, buf, sizeof buf);
        if (n <= 0) {
            // DOSBox went away; a new run may connect again.
            close(conn);
            conn = -1;
            connected_ = false;
            continue;
        }
        take(buf, size_t(n));
        if (behaviour_ == Behaviour::ECHO) {
            // A write may take only part of the buffer, so the loop carries on after the bytes
            // already sent.
            for (ssize_t done = 0; done < n;) {
                ssize_t w = write(conn, buf + done, size_t(n - done));
                if (w <= 0) break;
                done += w;
            }
        }
    }
    if (conn >= 0) close(conn);
}

std::string LinePeer::data() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
}

std::vector<uint8_t> LinePeer::line_states() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
}

bool LinePeer::wait_for_data(const std::string& text, std::chrono::milliseconds within) const {
    auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        // Looking before checking the time gives even a zero wait one look.
        if (data().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace dosbox
