// COM port plugs carrying raw bytes over TCP: one that connects to a peer
// and one that listens for one peer at a time. While a peer is connected the
// port sees CTS, DSR and DCD on, as on a live cable; without one they are off
// and whatever the UART sends is lost.
#pragma once
#include <string>

#include "pcsim/plugs/outside_plug.h"

namespace pcsim {

class TcpConnectPlug : public OutsidePlug {
public:
    // Connects at once (waiting at most `timeout_ms`); throws PlugError.
    TcpConnectPlug(const std::string& host, uint16_t port, int timeout_ms = 5000);
    std::string label() const override { return label_; }

private:
    void peer_closed() override;
    std::string label_;
};

class TcpListenPlug : public OutsidePlug {
public:
    // Binds and listens at once; throws PlugError.
    TcpListenPlug(const std::string& host, uint16_t port);
    ~TcpListenPlug() override;
    std::string label() const override { return label_; }
    uint16_t bound_port() const { return bound_port_; }
    bool connected() const { return io_fd_ >= 0; }

    void poll_fds(std::vector<pollfd>& out) override;
    void service(const std::vector<pollfd>& ready) override;

private:
    void peer_closed() override;
    int listen_fd_ = -1;
    uint16_t bound_port_ = 0;
    std::string label_;
};

}  // namespace pcsim
