// The far end of DOSBox's "nullmodem" serial line, played by the test on
// 127.0.0.1. DOSBox connects to it as a client:
//   serial1=nullmodem server:127.0.0.1 port:<peer.port()>
//
// DOSBox's nullmodem line (without transparent:1) carries, besides the data,
// the state of its RTS and DTR outputs: 0xFF followed by a state byte (bit 0
// RTS, bit 1 DTR, bit 2 break), and a data byte 0xFF as 0xFF 0xFF. The state
// a peer sends the same way drives DOSBox's CTS (from bit 0) and DSR (from
// bit 1). The line never gives DOSBox a carrier (DCD) or a ring.
//
// Behaviours:
//   SILENT  reads and records everything and sends no data: a line with
//           nothing on it. CTS and DSR stay off, unless the peer is made
//           with `lines_up`: then it raises both as DOSBox connects, like a
//           device that is switched on but never answers.
//   ECHO    sends every byte back as it came, line states included, so the
//           PC's RTS comes back as its CTS and its DTR as its DSR: the
//           wiring of a loopback plug (TxD-RxD, RTS-CTS, DTR-DSR).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dosbox {

class LinePeer {
public:
    enum class Behaviour { SILENT, ECHO };

    // Listens on 127.0.0.1 at a free port; throws std::runtime_error when it cannot.
    explicit LinePeer(Behaviour b, bool lines_up = false);
    ~LinePeer();
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    int port() const { return port_; }
    // The [serial] line for a DOSBox session on COM `n`.
    std::string serial_line(int n = 1) const;

    bool connected() const { return connected_; }
    // Data bytes received so far (line states taken out, 0xFF 0xFF as one 0xFF).
    std::string data() const;
    // Line-state bytes received so far, in order (bit 0 RTS, bit 1 DTR, bit 2 break).
    std::vector<uint8_t> line_states() const;
    // Waits until `text` occurs in data() or `within` has passed.
    bool wait_for_data(const std::string& text, std::chrono::milliseconds within) const;

private:
    void serve();
    void take(const uint8_t* p, size_t n);

    Behaviour behaviour_;
    bool lines_up_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};  // a byte here ends serve()
    int port_ = 0;
    std::atomic<bool> connected_{false};
    mutable std::mutex mutex_;
    std::string data_;
    std::vector<uint8_t> states_;
    bool escape_ = false;
    std::thread thread_;
};

}  // namespace dosbox
