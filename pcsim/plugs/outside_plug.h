// A COM port plug that leads out of the simulation through a file
// descriptor: a TCP peer, a host serial device or a pty. The front end's
// loop polls the descriptors; bytes that arrive are posted into the machine at
// the virtual moment they are read (the front end keeps virtual time paced to
// the wall clock while such a plug exists), one character time apart at the
// UART's own format, so the line never runs faster than the UART could.
//
// The peer at the other end may go at any moment (it closes, resets, the
// device vanishes). That is a line going dead, never an error of pcsim: the
// modem lines drop, whatever was still queued either way is thrown away, the
// descriptor leaves the poll set, and the plug says so in its news.
#pragma once
#include <poll.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/serial_line.h"

namespace pcsim {

// Opening a plug failed; the message is one line for the user.
struct PlugError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where a plug's link to the outside stands.
enum class LinkState {
    connected,     // a peer is there
    waiting,       // a listener with nobody connected
    reconnecting,  // a connecting plug between attempts, or in one
    closed,        // the device failed; nothing more will come
};
const char* link_state_text(LinkState s);

// The pauses of a plug that has lost its peer and tries again on its own:
// 1 s after the first failure, doubling after each to at most 10 s, and
// 1 s again once a peer has been there. Measured on the plug's wall clock.
class RetryPause {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds FIRST{1000};
    static constexpr std::chrono::milliseconds LONGEST{10000};

    // The next attempt is due one pause after `now`; the pause after it is
    // twice as long.
    void start(Clock::time_point now) {
        next_ = now + pause_;
        pause_ = std::min<Clock::duration>(pause_ * 2, LONGEST);
    }
    // A peer is there: the next outage starts with the shortest pause.
    void reset() { pause_ = FIRST; }
    Clock::time_point next() const { return next_; }

private:
    Clock::time_point next_{};
    Clock::duration pause_ = FIRST;
};

class OutsidePlug : public pc::Plug {
public:
    ~OutsidePlug() override;

    void plug_into(pc::PortSide* port) override;
    void line_tx(pc::Nanos start, uint8_t byte, pc::CharFormat fmt) override;
    void line_outputs(pc::Nanos at, pc::ModemOutputs out) override;

    // ---- the front end's loop ----------------------------------------
    // Descriptors to poll (0, 1 or 2 entries appended).
    virtual void poll_fds(std::vector<pollfd>& out);
    // Handles whatever poll() reported for this plug's descriptors, and any
    // periodic work (reconnecting, modem line sampling, format changes).
    virtual void service(const std::vector<pollfd>& ready);
    // When service() has periodic work to do whether or not a descriptor is
    // ready (the next attempt to reconnect, a look at the modem lines); none
    // when only its descriptors matter. The loop sleeps no longer than that.
    virtual std::optional<std::chrono::steady_clock::time_point> next_due() const { return std::nullopt; }
    // True once the plug has bytes queued for the machine that have not been
    // delivered yet.
    bool rx_pending() const { return !rx_queue_.empty(); }
    // A one-line description for messages ("tcp 127.0.0.1:5000").
    virtual std::string label() const = 0;

    LinkState link_state() const { return state_; }
    bool connected() const { return io_fd_ >= 0; }
    // "tcp 127.0.0.1:5000 connected", for a status row.
    std::string link_status() const { return label() + " " + link_state_text(state_); }
    // What happened to the link since the last call (a peer came, went, a
    // first attempt failed), one line each, oldest first.
    std::vector<std::string> take_news();

protected:
    OutsidePlug() = default;
    pc::CharFormat rx_format() const;
    // The descriptor bytes go to and come from (-1: no peer now).
    int io_fd_ = -1;
    // Starts using `fd` for a new peer: the modem lines come up.
    void peer_arrived(int fd, pc::ModemInputs lines, const std::string& news);
    // The peer has gone (`why` says how, for the news): drops everything
    // queued either way and the rest of what the UART is sending now, closes
    // the descriptor, drops the modem lines, then lets the kind of plug
    // decide what comes next.
    void peer_gone(const std::string& why);
    // The peer's descriptor is about to be closed: whatever the plug holds
    // for that peer alone goes first.
    virtual void peer_closing() {}
    // What the plug does once its peer has gone, for the news ("reconnecting").
    virtual std::string peer_closed() {
        set_state(LinkState::closed);
        return "closed";
    }
    // The modem inputs the port sees.
    void set_inputs(pc::ModemInputs in);
    void set_state(LinkState s) { state_ = s; }
    void add_news(const std::string& line) { news_.push_back(line); }
    // Sockets say so: their sends must never raise SIGPIPE, and a peer's
    // half close counts as its going.
    void set_socket(bool yes) { socket_ = yes; }
    void read_available();
    void flush_outbox();
    pc::PortSide* port_ = nullptr;

private:
    void deliver_next();
    ssize_t send_some(const char* data, size_t n);
    std::string hangup_reason(short revents) const;
    pc::CharFormat last_tx_format_{};
    bool have_tx_format_ = false;
    std::string outbox_;
    std::deque<uint8_t> rx_queue_;
    bool rx_event_pending_ = false;
    pc::Nanos next_rx_ = 0;
    pc::ModemInputs inputs_{};
    bool inputs_sent_ = false;
    bool socket_ = false;
    LinkState state_ = LinkState::connected;
    std::vector<std::string> news_;
    // The end of the last character the UART sent, and whether the burst it
    // belongs to is being thrown away because its peer went in the middle.
    pc::Nanos last_tx_end_ = 0;
    bool dropping_burst_ = false;
};

std::string errno_text();

}  // namespace pcsim
