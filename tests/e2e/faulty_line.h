// A stretch of line between the remote PC's COM port and the null-modem
// cable that can lose or spoil one chosen byte on its way to the remote (or
// lose the remote's next reset request or poll on its way to the host), or
// spoil a random fraction of the host's bytes (seeded, so a run repeats).
#pragma once
#include <cstdint>
#include <random>

#include "common/link_protocol.h"
#include "platform/serial_line.h"

namespace e2e {

class FaultyLine : public pc::Plug, public pc::PortSide {
public:
    enum class Fault {
        none,
        drop_data,
        corrupt_data,
        drop_hold,
        drop_start,
        drop_hold_and_start,
        drop_end,
        drop_checksum,
        drop_release,
        corrupt_hold,
        drop_reset,  // the remote's next reset request
        drop_poll,   // the remote's next poll
    };

    explicit FaultyLine(pc::Plug& cable_end) : inner_(cable_end) {}
    ~FaultyLine() override {
        if (pc::PortSide* u = uart_) {
            uart_ = nullptr;
            u->detach_plug();
        }
        inner_.plug_into(nullptr);
    }
    FaultyLine(const FaultyLine&) = delete;
    FaultyLine& operator=(const FaultyLine&) = delete;

    // The next update from the host (or the remote's next request) gets `f`.
    void arm(Fault f) {
        fault_ = f;
        stage_ = Stage::wait_hold;
    }
    bool done() const { return fault_ == Fault::none; }
    int injected = 0;

    // From now on each byte to the remote is replaced by another value with
    // probability `fraction`; 0 turns the noise off.
    void noise(double fraction, uint32_t seed) {
        noise_ = fraction;
        rng_.seed(seed);
    }
    int corrupted = 0;

    // Towards the remote's UART.
    void plug_into(pc::PortSide* port) override {
        uart_ = port;
        inner_.plug_into(port ? this : nullptr);
    }
    void line_tx(pc::Nanos start, uint8_t byte, pc::CharFormat fmt) override {
        if (!filter_tx(byte)) inner_.line_tx(start, byte, fmt);
    }
    void line_outputs(pc::Nanos at, pc::ModemOutputs out) override { inner_.line_outputs(at, out); }
    pc::Nanos cross_machine_latency() const override { return inner_.cross_machine_latency(); }

    // Towards the cable.
    pc::Machine& machine() override { return uart_->machine(); }
    void line_rx(uint8_t byte, pc::CharFormat fmt) override {
        if (noise_ > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < noise_) {
            byte = uint8_t(byte ^ std::uniform_int_distribution<int>(1, 255)(rng_));
            ++corrupted;
        }
        int b = filter(byte);
        if (b >= 0 && uart_) uart_->line_rx(uint8_t(b), fmt);
    }
    void line_break() override {
        if (uart_) uart_->line_break();
    }
    void line_inputs(pc::ModemInputs in) override {
        if (uart_) uart_->line_inputs(in);
    }
    pc::CharFormat format() const override { return uart_ ? uart_->format() : pc::CharFormat{}; }
    void detach_plug() override {
        // The cable is going away.
        if (uart_) uart_->detach_plug();
        uart_ = nullptr;
    }

private:
    enum class Stage { wait_hold, start, message, checksum, release };

    // Follows the host's bytes as the remote framing does and returns the
    // byte to hand on, or -1 to lose it.
    int filter(uint8_t b) {
        if (fault_ == Fault::none || fault_ == Fault::drop_reset || fault_ == Fault::drop_poll) return b;
        switch (stage_) {
        case Stage::wait_hold:
            if (b != gv::LINK_HOLD) return b;
            stage_ = Stage::start;
            if (fault_ == Fault::corrupt_hold) return hit(gv::LINK_START);  // the hold turns into a start
            if (fault_ == Fault::drop_hold) return hit(-1);
            if (fault_ == Fault::drop_hold_and_start) return -1;
            return b;
        case Stage::start:
            stage_ = Stage::message;
            count_ = 0;
            if (fault_ == Fault::drop_start || fault_ == Fault::drop_hold_and_start) return hit(-1);
            return b;
        case Stage::message:
            ++count_;
            if (b == gv::LINK_END) {
                stage_ = Stage::checksum;
                if (fault_ == Fault::drop_end) return hit(-1);
                return b;
            }
            // The fifth byte behind the start: a header byte or data.
            if (count_ == 5 && fault_ == Fault::drop_data) return hit(-1);
            if (count_ == 5 && fault_ == Fault::corrupt_data) return hit(b ^ 0x01);
            return b;
        case Stage::checksum:
            stage_ = Stage::release;
            if (fault_ == Fault::drop_checksum) return hit(-1);
            return b;
        case Stage::release:
            if (fault_ == Fault::drop_release) return hit(-1);
            fault_ = Fault::none;  // the fault did not apply to this update
            return b;
        }
        return b;
    }
    // The remote's bytes: true to lose this one. The bytes of a key packet
    // are never taken for a request.
    bool filter_tx(uint8_t b) {
        if (packet_left_ > 0) {
            --packet_left_;
            return false;
        }
        if (b == gv::LINK_START) {
            packet_left_ = 4;
            return false;
        }
        if ((fault_ == Fault::drop_reset && b == gv::LINK_RESET) || (fault_ == Fault::drop_poll && b == gv::LINK_POLL))
            return hit(-1) < 0;
        return false;
    }
    int hit(int b) {
        fault_ = Fault::none;
        ++injected;
        return b;
    }

    pc::Plug& inner_;
    pc::PortSide* uart_ = nullptr;
    Fault fault_ = Fault::none;
    Stage stage_ = Stage::wait_hold;
    int count_ = 0;
    int packet_left_ = 0;
    double noise_ = 0;
    std::mt19937 rng_;
};

}  // namespace e2e
