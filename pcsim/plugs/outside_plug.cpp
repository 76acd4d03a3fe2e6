#include "pcsim/plugs/outside_plug.h"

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
}  // namespace

std::string errno_text() { return std::strerror(errno); }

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
    if (format_source_) return format_source_();
    if (port_) return port_->format();
    return have_tx_format_ ? last_tx_format_ : pc::CharFormat{};
}

void OutsidePlug::line_tx(pc::Nanos, uint8_t byte, pc::CharFormat fmt) {
    last_tx_format_ = fmt;
    have_tx_format_ = true;
    if (io_fd_ < 0) return;  // nobody at the other end: the byte is lost
    outbox_ += char(byte);
    if (outbox_.size() > OUTBOX_LIMIT) outbox_.erase(0, outbox_.size() - OUTBOX_LIMIT);
    flush_outbox();
}

void OutsidePlug::line_outputs(pc::Nanos, pc::ModemOutputs) {}

void OutsidePlug::flush_outbox() {
    while (io_fd_ >= 0 && !outbox_.empty()) {
        ssize_t n = ::write(io_fd_, outbox_.data(), outbox_.size());
        if (n > 0) {
            outbox_.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        close_peer();
        return;
    }
}

void OutsidePlug::close_peer() {
    if (io_fd_ >= 0) ::close(io_fd_);
    io_fd_ = -1;
    outbox_.clear();
    peer_closed();
}

void OutsidePlug::poll_fds(std::vector<pollfd>& out) {
    if (io_fd_ < 0) return;
    short ev = 0;
    if (rx_queue_.size() < RX_QUEUE_LIMIT) ev |= POLLIN;
    if (!outbox_.empty()) ev |= POLLOUT;
    out.push_back(pollfd{io_fd_, ev, 0});
}

void OutsidePlug::service(const std::vector<pollfd>& ready) {
    for (auto& p : ready) {
        if (p.fd != io_fd_ || io_fd_ < 0) continue;
        if (p.revents & POLLOUT) flush_outbox();
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) read_available();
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
        close_peer();  // end of file or a hard error: the peer is gone
        break;
    }
    if (!rx_queue_.empty() && !rx_event_pending_ && port_) {
        pc::Machine& m = port_->machine();
        next_rx_ = std::max(next_rx_, std::max(m.now(), m.horizon()));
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
    m.events().schedule(std::max(m.now(), m.horizon()), [this, in] {
        if (port_) port_->line_inputs(in);
    });
}

}  // namespace pcsim
