// A relay for a serial line carried over TCP on the loopback interface:
// it joins two peers (each one it listens for or one it connects to), passes
// every byte through, and on request plays a faulty cable: cut (bytes in
// both directions are lost while the peers stay connected), dropped
// connections, or garbage sent to one side. What it passes on can be written
// as a line log, the A side counting as the logging PC (A -> B is "tx").
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linktools {

struct RelayEnd {
    bool listen = true;
    std::string host = "127.0.0.1";
    uint16_t port = 0;  // listening on 0 picks a free port
};

// "listen:[HOST:]PORT" or "connect:HOST:PORT"; throws std::invalid_argument.
RelayEnd parse_relay_end(const std::string& text);

class LineRelay {
public:
    enum Side { A = 0, B = 1 };

    // Binds the listening ends at once; throws std::runtime_error.
    LineRelay(RelayEnd a, RelayEnd b, const std::string& log_path = "", const std::string& log_pc = "relay");
    ~LineRelay();
    LineRelay(const LineRelay&) = delete;
    LineRelay& operator=(const LineRelay&) = delete;

    uint16_t port(Side s) const { return bound_[s]; }
    bool connected(Side s) const { return connected_[s].load(); }
    // Both peers connected within the time.
    bool wait_connected(int timeout_ms) const;

    void cut() { cut_ = true; }
    void restore() { cut_ = false; }
    // Closes both peers' connections; listening ends take the next peer,
    // connecting ends connect again (every 100 ms) once `restore` is called.
    void drop_connections();
    // The same for one side only.
    void drop_connections(Side s);
    // Bytes sent to one side as if the other had sent them.
    void inject(Side to, std::vector<uint8_t> bytes);
    // The next byte of `value` that `from` sends is lost on the way.
    void drop_next(Side from, uint8_t value);
    // Bytes lost that way so far.
    uint64_t dropped() const { return dropped_.load(); }

    // Microseconds since the relay started: the log's time base.
    int64_t now_us() const;
    uint64_t passed(Side from) const { return passed_[from].load(); }

private:
    struct Impl;
    void run();

    std::unique_ptr<Impl> impl_;
    uint16_t bound_[2] = {0, 0};
    std::atomic<bool> connected_[2] = {false, false};
    std::atomic<uint64_t> passed_[2] = {0, 0};
    std::atomic<uint64_t> dropped_ = 0;
    std::atomic<bool> cut_ = false;
    std::thread thread_;
};

}  // namespace linktools
