#include "pcsim/plugs/outside_plug.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/machine.h"

namespace pcsim {

namespace {
// Bytes held for a machine before the plug stops reading its descriptor (so
// that a fast peer meets flow control instead of unbounded memory).
constexpr size_t RX_QUEUE_LIMIT = 4096;
// Bytes the UART sent that the peer has not taken yet; beyond this the oldest
// are dropped, as a line with nobody listening would.
constexpr size_t OUTBOX_LIMIT = 64 * 1024;
// Characters that start within this many character times of the previous
// one's end belong to the same burst (a polled transmitter leaves no gap at
// all; a typist leaves hundreds).
constexpr pc::Nanos BURST_GAP_CHARS = 2;
}  // namespace

std::string errno_text() { return std::strerror(errno); }

const char* link_state_text(LinkState s) {
    switch (s) {
    case LinkState::connected: return "connected";
    case LinkState::waiting: return "waiting for a peer";
    case LinkState::reconnecting: return "reconnecting";
    case LinkState::closed: return "closed";
    }
    return "?";
}

OutsidePlug::~OutsidePlug() {
    if (io_fd_ >= 0) ::close(io_fd_);
}

void OutsidePlug::plug_into(pc::PortSide* port) {
    port_ = port;
    if (port_) {
        inputs_sent_ = false;
        set_inputs(inputs_);
    }
}

pc::CharFormat OutsidePlug::rx_format() const {
    if (port_) return port_->format();
    return have_tx_format_ ? last_tx_format_ : pc::CharFormat{};
}

std::vector<std::string> OutsidePlug::take_news() {
    std::vector<std::string> out;
    out.swap(news_);
    return out;
}

void OutsidePlug::line_tx(pc::Nanos start, uint8_t byte, pc::CharFormat fmt) {
    last_tx_format_ = fmt;
    have_tx_format_ = true;
    pc::Nanos ct = fmt.char_time();
    bool same_burst = start <= last_tx_end_ + BURST_GAP_CHARS * ct;
    last_tx_end_ = start + ct;
    // The rest of a message begun for a peer that has gone is no start for
    // the next one.
    if (dropping_burst_) {
        if (same_burst) return;
        dropping_burst_ = false;
    }
    if (io_fd_ < 0) return;  // nobody at the other end: the byte is lost
    outbox_ += char(byte);
    if (outbox_.size() > OUTBOX_LIMIT) outbox_.erase(0, outbox_.size() - OUTBOX_LIMIT);
    flush_outbox();
}

void OutsidePlug::line_outputs(pc::Nanos, pc::ModemOutputs) {}

ssize_t OutsidePlug::send_some(const char* data, size_t n) {
    // A socket whose peer has gone answers EPIPE here instead of killing the
    // process with SIGPIPE.
    if (socket_) return ::send(io_fd_, data, n, MSG_NOSIGNAL);
    return ::write(io_fd_, data, n);
}

void OutsidePlug::flush_outbox() {
    while (io_fd_ >= 0 && !outbox_.empty()) {
        ssize_t n = send_some(outbox_.data(), outbox_.size());
        if (n > 0) {
            outbox_.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        peer_gone(n < 0 ? errno_text() : "closed by the peer");
        return;
    }
}

void OutsidePlug::peer_arrived(int fd, pc::ModemInputs lines, const std::string& news) {
    io_fd_ = fd;
    outbox_.clear();
    rx_queue_.clear();
    set_state(LinkState::connected);
    set_inputs(lines);
    if (!news.empty()) add_news(news);
}

void OutsidePlug::peer_gone(const std::string& why) {
    if (io_fd_ < 0) return;
    peer_closing();
    ::close(io_fd_);
    io_fd_ = -1;
    outbox_.clear();
    rx_queue_.clear();
    dropping_burst_ = true;
    set_inputs({});
    std::string next = peer_closed();
    add_news("peer gone (" + why + "); " + next);
}

std::string OutsidePlug::hangup_reason(short revents) const {
    if (socket_) {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(io_fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0) return std::strerror(err);
        return "closed by the peer";
    }
    return (revents & POLLHUP) ? "hung up" : "device error";
}

void OutsidePlug::poll_fds(std::vector<pollfd>& out) {
    if (io_fd_ < 0) return;
    // With the queue full and nothing to send, only a hang-up wakes this
    // descriptor, and a hang-up ends the peer.
    short ev = socket_ ? POLLRDHUP : 0;
    if (rx_queue_.size() < RX_QUEUE_LIMIT) ev |= POLLIN;
    if (!outbox_.empty()) ev |= POLLOUT;
    out.push_back(pollfd{io_fd_, ev, 0});
}

void OutsidePlug::service(const std::vector<pollfd>& ready) {
    for (auto& p : ready) {
        if (p.fd != io_fd_ || io_fd_ < 0) continue;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            peer_gone(hangup_reason(p.revents));
            continue;
        }
        // A peer that has shut its sending side has left the line; what it
        // sent last goes with it.
        if (socket_ && (p.revents & POLLRDHUP)) {
            peer_gone("closed by the peer");
            continue;
        }
        if (p.revents & POLLOUT) flush_outbox();
        if (p.revents & POLLIN) read_available();
    }
}

void OutsidePlug::read_available() {
    uint8_t buf[512];
    while (io_fd_ >= 0 && rx_queue_.size() < RX_QUEUE_LIMIT) {
        size_t room = std::min(sizeof buf, RX_QUEUE_LIMIT - rx_queue_.size());
        ssize_t n = ::read(io_fd_, buf, room);
        if (n > 0) {
            rx_queue_.insert(rx_queue_.end(), buf, buf + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        peer_gone(n < 0 ? errno_text() : "closed by the peer");
        return;
    }
    if (!rx_queue_.empty() && !rx_event_pending_ && port_) {
        pc::Machine& m = port_->machine();
        next_rx_ = std::max(next_rx_, std::max(m.now(), m.settled_until()));
        rx_event_pending_ = true;
        m.events().schedule(next_rx_, [this] { deliver_next(); });
    }
}

void OutsidePlug::deliver_next() {
    rx_event_pending_ = false;
    if (rx_queue_.empty() || !port_) return;
    pc::CharFormat fmt = rx_format();
    uint8_t b = rx_queue_.front();
    rx_queue_.pop_front();
    port_->line_rx(b, fmt);
    pc::Machine& m = port_->machine();
    next_rx_ = m.now() + fmt.char_time();
    if (!rx_queue_.empty()) {
        rx_event_pending_ = true;
        m.events().schedule(next_rx_, [this] { deliver_next(); });
    }
}

void OutsidePlug::set_inputs(pc::ModemInputs in) {
    if (inputs_sent_ && in == inputs_) return;
    inputs_ = in;
    if (!port_) return;
    inputs_sent_ = true;
    pc::Machine& m = port_->machine();
    m.events().schedule(std::max(m.now(), m.settled_until()), [this, in] {
        if (port_) port_->line_inputs(in);
    });
}

}  // namespace pcsim
