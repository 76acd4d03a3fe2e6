// A COM port plug that leads out of the simulation through a file
// descriptor: a TCP peer, a host serial device or a pty. The front end's
// loop polls the descriptors; bytes that arrive are posted into the machine at
// the virtual moment they are read (the front end keeps virtual time paced to
// the wall clock while such a plug exists), one character time apart at the
// UART's own format, so the line never runs faster than the UART could.
#pragma once
#include <poll.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/serial_line.h"

namespace pcsim {

// Opening a plug failed; the message is one line for the user.
struct PlugError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class OutsidePlug : public pc::Plug {
public:
    ~OutsidePlug() override;

    void plug_into(pc::PortSide* port) override;
    void line_tx(pc::Nanos start, uint8_t byte, pc::CharFormat fmt) override;
    void line_outputs(pc::Nanos at, pc::ModemOutputs out) override;

    // The format the UART receives in, so that raw bytes arrive readable
    // (by default the port's own).
    void set_format_source(std::function<pc::CharFormat()> f) { format_source_ = std::move(f); }

    // ---- the front end's loop ----------------------------------------
    // Descriptors to poll (0, 1 or 2 entries appended).
    virtual void poll_fds(std::vector<pollfd>& out);
    // Handles whatever poll() reported for this plug's descriptors, and any
    // periodic work (modem line sampling, format changes).
    virtual void service(const std::vector<pollfd>& ready);
    // True once the plug has bytes queued for the machine that have not been
    // delivered yet.
    bool rx_pending() const { return !rx_queue_.empty(); }
    // A one-line description for messages ("tcp 127.0.0.1:5000").
    virtual std::string label() const = 0;

protected:
    OutsidePlug() = default;
    pc::CharFormat rx_format() const;
    // The descriptor bytes go to and come from (-1: no peer now).
    int io_fd_ = -1;
    // A peer arrived or left: the modem inputs change with it.
    void set_inputs(pc::ModemInputs in);
    void close_peer();
    virtual void peer_closed() {}
    void read_available();
    void flush_outbox();
    pc::PortSide* port_ = nullptr;

private:
    void deliver_next();
    std::function<pc::CharFormat()> format_source_;
    pc::CharFormat last_tx_format_{};
    bool have_tx_format_ = false;
    std::string outbox_;
    std::deque<uint8_t> rx_queue_;
    bool rx_event_pending_ = false;
    pc::Nanos next_rx_ = 0;
    pc::ModemInputs inputs_{};
    bool inputs_sent_ = false;
};

std::string errno_text();

}  // namespace pcsim
