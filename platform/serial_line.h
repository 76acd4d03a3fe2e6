// The line-level interface between a UART and whatever is plugged into its
// COM port: bytes on TxD with their timing, DTR/RTS/break out; bytes on RxD and
// CTS/DSR/DCD/RI in. A null-modem cable, a loopback plug, a modem, a host tty
// or a TCP peer are all just things plugged in.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace pc {

class Machine;

// The character format a UART sends and expects: its divisor and the format
// bits 0-5 of its LCR (word length, stop bits, parity).
struct CharFormat {
    uint16_t divisor = 12;     // 115200 / divisor bps; 0 counts as 65536
    uint8_t lcr_bits = 0x03;   // LCR & 0x3F
    int data_bits() const { return 5 + (lcr_bits & 3); }
    bool parity() const { return lcr_bits & 0x08; }
    // 1, 1.5 (5-bit words) or 2 stop bits, in half bits.
    int stop_half_bits() const { return (lcr_bits & 4) ? (data_bits() == 5 ? 3 : 4) : 2; }
    // Start + data + parity + stop, in half bits.
    int frame_half_bits() const { return 2 + 2 * data_bits() + (parity() ? 2 : 0) + stop_half_bits(); }
    uint32_t bps_divisor() const { return divisor ? divisor : 65536u; }
    // One character on the line at 1.8432 MHz / 16 = 115200 bits/s / divisor.
    Nanos char_time() const {
        return Nanos((int64_t)frame_half_bits() * bps_divisor() * SEC / (2 * 115200));
    }
    bool operator==(const CharFormat& o) const = default;
};

struct ModemInputs {
    bool cts = false, dsr = false, dcd = false, ri = false;
    bool operator==(const ModemInputs& o) const = default;
};

struct ModemOutputs {
    bool dtr = false, rts = false, brk = false;
    bool operator==(const ModemOutputs& o) const = default;
};

// The UART's side of a port, as a plug sees it. Calls happen at the moment
// the change reaches the UART, on the UART machine's clock: a plug schedules
// them on that machine's event queue.
class PortSide {
public:
    virtual ~PortSide() = default;
    virtual Machine& machine() = 0;
    // A whole character has arrived on RxD, sent in format `fmt`. A receiver
    // using another format reads it garbled with a framing error.
    virtual void line_rx(uint8_t byte, CharFormat fmt) = 0;
    // A break condition arrived (a character time of space).
    virtual void line_break() {}
    virtual void line_inputs(ModemInputs in) = 0;
    // The format the UART sends and expects right now (a cable's lookahead
    // follows it).
    virtual CharFormat format() const { return {}; }
    // One character in that format.
    virtual Nanos char_time() const { return format().char_time(); }
    // The plug is going away (it is being destroyed): forget it without
    // calling it back; the inputs fall to low.
    virtual void detach_plug() {}
};

// Something plugged into a COM port.
class Plug {
public:
    // A plug destroyed while plugged in is pulled out first.
    virtual ~Plug() {
        if (attached_) attached_->detach_plug();
    }
    // The port this plug is plugged into (nullptr: unplugged).
    virtual void plug_into(PortSide* port) = 0;
    // The UART starts shifting `byte` out at `start` (its machine's now); the
    // last stop bit leaves at start + fmt.char_time().
    virtual void line_tx(Nanos start, uint8_t byte, CharFormat fmt) = 0;
    // DTR, RTS or break changed at `at`.
    virtual void line_outputs(Nanos at, ModemOutputs out) = 0;
    // Lookahead for the scheduler: the least time between something this
    // plug is handed and its effect on another machine. NEVER when it joins no
    // other machine.
    virtual Nanos cross_machine_latency() const { return NEVER; }

    // Kept by the port this plug is plugged into (the UART sets it).
    PortSide* attached_port() const { return attached_; }
    void set_attached_port(PortSide* port) { attached_ = port; }

private:
    PortSide* attached_ = nullptr;
};

}  // namespace pc
