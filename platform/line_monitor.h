// Records every byte on the lines of watched COM ports, both directions, with
// its virtual time: the start of each byte sent, the arrival of each byte
// received. One line of the line log (platform/line_log.h) per byte, in
// virtual microseconds.
#pragma once
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/types.h"

namespace pc {

class Machine;
class Uart8250;

class LineMonitor {
public:
    struct Entry {
        Nanos at = 0;
        std::string pc;
        int com = 0;
        bool tx = false;
        uint8_t byte = 0;
        bool operator==(const Entry&) const = default;
    };

    LineMonitor();
    ~LineMonitor();
    LineMonitor(const LineMonitor&) = delete;
    LineMonitor& operator=(const LineMonitor&) = delete;

    // Watches every UART of the machine's COM ports.
    void watch(Machine& m);
    // Watches one UART, naming it COM`com` of machine `pc`.
    void watch(Uart8250& u, std::string pc, int com);
    // Also writes each entry to `out` as it is recorded (nullptr: stop).
    // Machines of one simulation record in the order they run, so entries of
    // two machines within one round can come out of time order; for a log in
    // time order use write_until instead.
    void set_sink(std::ostream* out);
    // Writes, in time order, the entries up to virtual time `upto` that this
    // call has not written before. After a simulation round ending at `upto`
    // every entry up to then has been recorded.
    void write_until(std::ostream& out, Nanos upto);

    // In the order recorded.
    const std::vector<Entry>& entries() const;
    // The bytes of one port in one direction, in order.
    std::vector<uint8_t> bytes(const std::string& pc, int com, bool tx) const;
    // Every entry as text, one line each, in time order (ties in the order
    // recorded).
    std::string text() const;
    static std::string format(const Entry& e);
    void clear();

private:
    struct State;
    struct Tap;
    // Shared with the UARTs' taps, which outlive a monitor harmlessly.
    std::shared_ptr<State> state_;
};

}  // namespace pc
