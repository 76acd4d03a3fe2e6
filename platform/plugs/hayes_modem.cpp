// The modem's line side: bytes in and out with their timing, the modem
// control lines, the escape to command mode and the data loop.
#include "platform/plugs/hayes_modem.h"

#include "platform/machine.h"

namespace pc {

namespace {

uint32_t fmt_bps(CharFormat fmt) { return 115200u / fmt.bps_divisor(); }

// One character at `bps` with eight data bits, no parity and a stop bit: how
// long a byte spends in the modulator and demodulator of a loop.
Nanos line_char_time(uint32_t bps) { return Nanos(10) * SEC / Nanos(bps ? bps : 300); }

}  // namespace

HayesModem::HayesModem(ModemConfig cfg) : cfg_(cfg) {
    if (!cfg_.profile) cfg_.profile = &modem_profile_default();
    reset_settings();
    profile_store();
}

HayesModem::~HayesModem() {
    if (PortSide* p = port_) {
        pending_cancel();
        port_ = nullptr;
        p->detach_plug();
    }
}

Nanos HayesModem::now() const { return port_ ? port_->machine().now() : 0; }

template <class F>
void HayesModem::later(Nanos when, F fn) {
    uint32_t at;
    if (pending_free_.empty()) {
        at = uint32_t(pending_.size());
        pending_.push_back(0);
    } else {
        at = pending_free_.back();
        pending_free_.pop_back();
    }
    HayesModem* self = this;
    auto event = [self, at, fn]() {
        self->pending_[at] = 0;
        self->pending_free_.push_back(at);
        fn(self);
    };
    static_assert(EventQueue::kept_inline<decltype(event)>, "a modem event fits in its queue slot");
    pending_[at] = port_->machine().events().schedule(when, event);
}

void HayesModem::pending_cancel() {
    EventQueue& q = port_->machine().events();
    for (EventQueue::Id id : pending_) q.cancel(id);
    pending_.clear();
    pending_free_.clear();
}

void HayesModem::timer_start(Nanos when, void (*fn)(HayesModem*)) {
    if (!port_) return;
    // Only the timer's latest start ever runs, so its callback waits here.
    uint64_t gen = ++timer_gen_;
    timer_fn_ = fn;
    later(when, [gen](HayesModem* m) {
        if (m->timer_gen_ == gen) m->timer_fn_(m);
    });
}

void HayesModem::plug_into(PortSide* port) {
    if (port_ == port) return;
    // Pulling the plug ends whatever call was up and forgets half a command;
    // what was still on its way to or from the old port is lost with it.
    // The old port is not called back: it may be going away.
    if (port_) pending_cancel();
    port_ = nullptr;
    hang_up();
    timer_stop();
    state_ = State::command;
    parse_ = Parse::idle;
    line_.clear();
    port_ = port;
    tx_free_ = 0;
    inputs_sent_ = false;
    outputs_ = {};
    if (port_) update_inputs();
}

void HayesModem::set_power(bool on) {
    if (powered_ == on) return;
    powered_ = on;
    timer_stop();
    hang_up();
    state_ = State::command;
    parse_ = Parse::idle;
    line_.clear();
    last_line_.clear();
    profile_recall();
    update_inputs();
}

ModemInputs HayesModem::inputs() const {
    ModemInputs in;
    if (!powered_) return in;
    in.cts = true;
    in.dsr = true;
    in.dcd = carrier_ || dcd_mode_ == 0;
    return in;
}

void HayesModem::update_inputs() {
    if (!port_) return;
    ModemInputs in = inputs();
    if (inputs_sent_ && in == last_inputs_) return;
    last_inputs_ = in;
    inputs_sent_ = true;
    port_->line_inputs(in);
}

uint8_t HayesModem::s_register(int n) const {
    if (n < 0 || n >= S_COUNT) return 0;
    // The bit-mapped registers report the settings the letter commands made.
    if (n == 14) return uint8_t((s_[14] & ~0x0E) | (echo_ << 1) | (quiet_ << 2) | (verbose_ << 3));
    if (n == 22) {
        static constexpr uint8_t X_CODE[5] = {0, 4, 5, 6, 7};
        return uint8_t((s_[22] & 0x83) | ((speaker_ & 3) << 2) | (X_CODE[x_level_] << 4));
    }
    return s_[n];
}

// ---- bytes from the computer ---------------------------------------------

void HayesModem::line_tx(Nanos start, uint8_t byte, CharFormat fmt) {
    if (!port_) return;
    later(start + fmt.char_time(), [byte, fmt](HayesModem* m) { m->receive(byte, fmt); });
}

void HayesModem::line_outputs(Nanos at, ModemOutputs out) {
    if (!port_) return;
    later(at, [out](HayesModem* m) {
        bool was = m->outputs_.dtr;
        m->outputs_ = out;
        if (was != out.dtr) m->dtr_changed(out.dtr);
    });
}

void HayesModem::receive(uint8_t byte, CharFormat fmt) {
    if (!powered_) return;
    // Beyond its top speed the modem cannot make sense of the bits at all.
    if (fmt_bps(fmt) > profile().max_dte_bps) return;
    byte &= uint8_t((1u << fmt.data_bits()) - 1);
    ++rx_count_;
    switch (state_) {
    case State::command:
        // The command processor follows the computer's speed and format.
        dte_fmt_ = fmt;
        command_byte(byte);
        break;
    case State::connecting:
        // Any character typed while a call is being set up abandons it.
        timer_stop();
        hang_up();
        state_ = State::command;
        result(NO_CARRIER, now() + REPLY_DELAY);
        break;
    case State::online:
        online_byte(byte);
        break;
    }
}

void HayesModem::command_byte(uint8_t c) {
    if (echo_ || cfg_.faults.always_echo) send(c, now());
    switch (parse_) {
    case Parse::idle:
        if (c == 'A' || c == 'a') parse_ = Parse::got_a;
        break;
    case Parse::got_a:
        if (c == 'T' || c == 't') {
            parse_ = Parse::in_line;
            line_.clear();
            line_overflow_ = false;
        } else if (c == '/') {
            // A/ repeats the last command line at once, without a return.
            parse_ = Parse::idle;
            execute_line(last_line_);
        } else if (c != 'A' && c != 'a') {
            parse_ = Parse::idle;
        }
        break;
    case Parse::in_line:
        if (c == s_[3]) {
            parse_ = Parse::idle;
            if (line_overflow_) {
                result(ERROR, now() + REPLY_DELAY);
            } else {
                last_line_ = line_;
                execute_line(line_);
            }
        } else if (c == s_[5]) {
            if (!line_.empty()) line_.pop_back();
        } else if (c > ' ' && c < 0x7F) {
            if (line_.size() < COMMAND_MAX) line_ += char(c);
            else line_overflow_ = true;
        }
        break;
    }
}

void HayesModem::online_byte(uint8_t c) {
    Nanos t = now();
    Nanos gap = t - last_rx_;
    last_rx_ = t;
    Nanos guard = guard_time();
    // The escape is the escape character three times, with at least the
    // guard time of silence before the first and after the last and less
    // than the guard time between them; anything else is data.
    if (s_[2] <= 127 && c == s_[2]) {
        if (gap >= guard) plus_count_ = 1;
        else if (plus_count_ > 0) ++plus_count_;
        if (plus_count_ == 3) {
            plus_count_ = 0;
            escape_seen_ = rx_count_;
            timer_start(t + guard, [](HayesModem* m) {
                if (m->rx_count_ != m->escape_seen_ || m->state_ != State::online) return;
                m->state_ = State::command;
                m->parse_ = Parse::idle;
                m->result(OK, m->now());
            });
        }
    } else {
        plus_count_ = 0;
    }

    if (!full_duplex_) send(c, t);
    if (cfg_.faults.no_data_echo) return;
    uint8_t back = cfg_.faults.corrupt_data ? uint8_t(c ^ 0x01) : c;
    send(back, t + line_char_time(connect_bps_));
}

void HayesModem::dtr_changed(bool dtr) {
    if (dtr || dtr_mode_ == 0) return;
    if (dtr_mode_ == 1) {
        // Back to reading commands as after the escape; the call stays up
        // for ATO. A call still being set up is abandoned.
        if (state_ == State::online) {
            state_ = State::command;
            parse_ = Parse::idle;
            plus_count_ = 0;
            result(OK, now() + REPLY_DELAY);
            return;
        }
        if (state_ != State::connecting) return;
    }
    // Hang up and go back to reading commands (&D3: as after ATZ).
    bool had_call = carrier_ || state_ == State::connecting;
    timer_stop();
    hang_up();
    state_ = State::command;
    parse_ = Parse::idle;
    line_.clear();
    if (dtr_mode_ == 3) {
        profile_recall();
        update_inputs();
    }
    if (had_call) result(NO_CARRIER, now() + REPLY_DELAY);
}

// ---- bytes to the computer -------------------------------------------------

void HayesModem::send(uint8_t byte, Nanos ready) {
    if (!port_ || !powered_ || cfg_.faults.silent) return;
    Nanos start = std::max({ready, tx_free_, now()});
    Nanos done = start + dte_fmt_.char_time();
    tx_free_ = done;
    CharFormat fmt = dte_fmt_;
    later(done, [byte, fmt](HayesModem* m) {
        if (m->powered_) m->port_->line_rx(byte, fmt);
    });
}

void HayesModem::send_text(std::string_view text, Nanos ready) {
    for (char ch : text) send(uint8_t(ch), ready);
}

}  // namespace pc
