// COM port plugs carrying raw bytes over TCP: one that connects to a peer
// and one that listens for one peer at a time. While a peer is connected the
// port sees CTS, DSR and DCD on, as on a live cable; without one they are off
// and whatever the UART sends is lost.
//
// The connecting plug never gives up on its peer: when the peer does not
// answer yet, or goes, it tries again after 1 s, doubling the pause to at
// most 10 s, for as long as it exists. The listener takes the next peer as
// soon as the last has gone.
#pragma once
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pcsim/plugs/outside_plug.h"

namespace pcsim {

class TcpConnectPlug : public OutsidePlug {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds CONNECT_TIMEOUT{5000};

    // Resolves the address at once (a name that does not resolve is a
    // PlugError) and starts the first attempt without waiting for it.
    // `clock` is the wall clock the pauses are measured on.
    TcpConnectPlug(const std::string& host, uint16_t port, std::function<Clock::time_point()> clock = Clock::now);
    ~TcpConnectPlug() override;
    std::string label() const override { return label_; }

    void poll_fds(std::vector<pollfd>& out) override;
    void service(const std::vector<pollfd>& ready) override;
    std::optional<Clock::time_point> next_due() const override;
    // When the next attempt starts (while there is no peer and none is in
    // progress).
    Clock::time_point next_attempt() const { return retry_.next(); }

private:
    struct Address {
        sockaddr_storage addr{};
        socklen_t len = 0;
    };
    void start_attempt();
    void try_address();
    void attempt_failed(const std::string& why);
    void finish_connect();
    std::string peer_closed() override;

    std::function<Clock::time_point()> clock_;
    std::vector<Address> addrs_;
    size_t next_addr_ = 0;
    int connect_fd_ = -1;
    std::string last_error_;
    Clock::time_point deadline_{};   // of the attempt in progress
    RetryPause retry_;               // when no attempt is in progress
    bool outage_reported_ = false;   // the failure of this outage has been told
    std::string label_;
};

class TcpListenPlug : public OutsidePlug {
public:
    // Binds and listens at once; throws PlugError.
    TcpListenPlug(const std::string& host, uint16_t port);
    ~TcpListenPlug() override;
    std::string label() const override { return label_; }
    uint16_t bound_port() const { return bound_port_; }

    void poll_fds(std::vector<pollfd>& out) override;
    void service(const std::vector<pollfd>& ready) override;

private:
    std::string peer_closed() override;
    int listen_fd_ = -1;
    uint16_t bound_port_ = 0;
    std::string label_;
};

}  // namespace pcsim
