#include "platform/uart8250.h"

#include <bit>

#include "platform/machine.h"

namespace pc {

namespace {

uint8_t data_mask(const CharFormat& f) { return uint8_t((1u << f.data_bits()) - 1); }

// The parity bit a transmitter in format `f` sends after `data`.
int parity_bit(uint8_t data, const CharFormat& f) {
    uint8_t lcr = f.lcr_bits;
    if (lcr & 0x20) return (lcr & 0x10) ? 0 : 1;  // stick parity
    int ones = std::popcount(unsigned(data & data_mask(f)));
    return (lcr & 0x10) ? (ones & 1) : !(ones & 1);
}

// The line bits that matter to a receiver: word length and parity. Receivers
// check only the first stop bit, so the stop-bit setting alone never garbles.
uint8_t framing_bits(const CharFormat& f) { return (f.lcr_bits & 0x08) ? (f.lcr_bits & 0x3B) : (f.lcr_bits & 0x03); }

// The sender's line level at time h after the leading edge of the start bit,
// with h in half units of 1/115200 s. Idle (mark) after the last stop bit.
int line_level(uint8_t byte, const CharFormat& f, int64_t h) {
    int64_t k = h / (2 * int64_t(f.bps_divisor()));
    int n = f.data_bits();
    if (k == 0) return 0;
    if (k <= n) return (byte >> (k - 1)) & 1;
    if (f.parity() && k == n + 1) return parity_bit(byte, f);
    return 1;
}

struct Received {
    uint8_t byte;
    uint8_t errors;
};

// A character sent in another format than the receiver's: sampled bit by bit
// at the receiver's bit centres, which is how the garbage looks on a real
// line; it is always reported as a framing error, the sign a program can look
// for. Formats that differ in the stop bits alone read cleanly.
[[gnu::noinline]] Received receive_mismatched(uint8_t byte, const CharFormat& sent, const CharFormat& mine) {
    if (sent.bps_divisor() == mine.bps_divisor() && framing_bits(sent) == framing_bits(mine))
        return {uint8_t(byte & data_mask(mine)), 0};
    int64_t rbit = mine.bps_divisor();
    auto sample = [&](int j) { return line_level(byte, sent, (2 * j + 1) * rbit); };
    int n = mine.data_bits();
    uint8_t data = 0;
    for (int j = 1; j <= n; ++j) data |= uint8_t(sample(j) << (j - 1));
    uint8_t errors = Uart8250::LSR_FE;
    if (mine.parity() && sample(n + 1) != parity_bit(data, mine)) errors |= Uart8250::LSR_PE;
    return {data, errors};
}

// What a receiver in format `mine` makes of `byte` sent in format `sent`.
// Both ends set alike is every byte of a working link: that test stays inline.
Received receive_as(uint8_t byte, const CharFormat& sent, const CharFormat& mine) {
    if (sent == mine) return {uint8_t(byte & data_mask(mine)), 0};
    return receive_mismatched(byte, sent, mine);
}

}  // namespace

Uart8250::Uart8250(Machine& m, uint16_t base, int irq, UartChip chip)
    : m_(m),
      base_(base),
      irq_(irq),
      chip_(chip),
      timeout_timer_(Timer::of<&Uart8250::rx_timeout>(m.events(), this)),
      hold_timer_(Timer::of<&Uart8250::hold_done>(m.events(), this)),
      tx_timer_(Timer::of<&Uart8250::tx_done>(m.events(), this)) {
    refresh_format();
    m_.io().claim(base_, uint16_t(base_ + 7), this);
}

// The timers cancel themselves as they go.
Uart8250::~Uart8250() {
    if (Plug* p = plug_) {
        plug_ = nullptr;
        p->set_attached_port(nullptr);
        p->plug_into(nullptr);
    }
    if (m_.io().device_at(base_) == this) m_.io().release(base_, uint16_t(base_ + 7));
}

void Uart8250::reset() {
    tx_timer_.cancel();
    hold_timer_.cancel();
    thre_hold_ = shifting_ = false;
    ier_ = lcr_ = mcr_ = 0;
    refresh_format();
    fifo_on_ = false;
    fcr_trigger_ = 0;
    clear_rx();
    clear_tx();
    overrun_ = false;
    lsr_err_ = 0;
    thre_pending_ = false;
    msr_status_ = modem_status_now();
    msr_delta_ = 0;
    refresh_outputs();
    update();
}

// ---- registers -------------------------------------------------------------

uint8_t Uart8250::peek(int offset) const {
    switch (offset & 7) {
    case RBR:
        if (dlab()) return dll_;
        if (fifo_on_) return rx_count_ ? rx_[rx_head_].byte : last_rbr_;
        return rx_[0].byte;
    case IER: return dlab() ? dlm_ : ier_;
    case IIR: return iir_value();
    case LCR: return lcr_;
    case MCR: return mcr_;
    case LSR: return lsr_value();
    case MSR: return msr_value();
    default: return chip_ == UartChip::ns8250 ? 0xFF : scr_;
    }
}

uint8_t Uart8250::read(int offset) {
    switch (offset & 7) {
    case RBR:
        if (dlab()) return dll_;
        return read_rbr();
    case IIR: {
        uint8_t v = iir_value();
        if ((v & 0x0F) == IIR_THRE) {
            // Reading IIR while it shows THRE is the acknowledgement.
            thre_pending_ = false;
            update();
            m_.note_activity();
            last_iir_ = v;
        } else {
            read_status(v, last_iir_);
        }
        return v;
    }
    case LSR: {
        uint8_t v = lsr_value();
        if (v & LSR_ERRORS) {
            overrun_ = false;
            lsr_err_ = 0;
            if (fifo_on_ && rx_count_) rx_[rx_head_].errors = 0;
            update();
            m_.note_activity();
            last_lsr_ = v;
        } else {
            read_status(v, last_lsr_);
        }
        return v;
    }
    case MSR: {
        uint8_t v = msr_value();
        if (msr_delta_) {
            msr_delta_ = 0;
            update();
            m_.note_activity();
            last_msr_ = v;
        } else {
            read_status(v, last_msr_);
        }
        return v;
    }
    default: return peek(offset);
    }
}

void Uart8250::write(int offset, uint8_t v) {
    switch (offset & 7) {
    case THR:
        if (dlab()) {
            dll_ = v;
            refresh_format();
        } else {
            write_thr(v);
        }
        break;
    case IER:
        if (dlab()) {
            dlm_ = v;
            refresh_format();
        } else {
            write_ier(v);
        }
        break;
    case FCR: write_fcr(v); break;
    case LCR:
        lcr_ = v;
        refresh_format();
        refresh_outputs();
        update();
        break;
    case MCR: write_mcr(v); break;
    case SCR:
        if (chip_ != UartChip::ns8250) scr_ = v;
        break;
    default: break;  // LSR and MSR are read-only here
    }
}

bool Uart8250::fifo_has_error() const {
    for (int i = 0; i < rx_count_; ++i)
        if (rx_[(rx_head_ + i) % FIFO_SIZE].errors) return true;
    return false;
}

// ---- transmitter -----------------------------------------------------------

void Uart8250::refresh_format() {
    fmt_ = CharFormat{divisor(), uint8_t(lcr_ & 0x3F)};
    char_time_ = fmt_.char_time();
    bit_time_ = Nanos(int64_t(fmt_.bps_divisor()) * SEC / 115200);
}

void Uart8250::write_thr(uint8_t v) {
    if (fifo_on_) {
        if (tx_count_ < FIFO_SIZE) {
            tx_[(tx_head_ + tx_count_) % FIFO_SIZE] = v;
            ++tx_count_;
        }
    } else {
        thr_ = v;  // a byte still waiting in THR is overwritten, as on the chip
        thr_full_ = true;
    }
    thre_pending_ = false;
    if (!shifting_) {
        // An interrupt handler that has just fed an idle transmitter reads
        // IIR again long before THRE comes back, as on the chip.
        thre_hold_ = true;
        hold_until_ = m_.now() + bit_time_;
        hold_timer_.arm(hold_until_);
        start_char(m_.now());
    }
    update();
}

void Uart8250::hold_done() {
    thre_hold_ = false;
    if (tx_holding_empty()) thre_pending_ = true;
    update();
}

void Uart8250::start_char(Nanos start) {
    uint8_t b;
    if (fifo_on_) {
        b = tx_[tx_head_];
        tx_head_ = (tx_head_ + 1) % FIFO_SIZE;
        --tx_count_;
    } else {
        b = thr_;
        thr_full_ = false;
    }
    shift_fmt_ = fmt_;
    shift_byte_ = uint8_t(b & data_mask(shift_fmt_));
    shift_looped_ = loopback();
    shifting_ = true;
    shift_done_at_ = start + char_time_;
    tx_timer_.arm(shift_done_at_);
    if (thre()) thre_pending_ = true;
    if (!shift_looped_) {
        if (plug_) plug_->line_tx(start, shift_byte_, shift_fmt_);
        for (auto& t : taps_) t(start, true, shift_byte_);
    }
}

void Uart8250::tx_done() {
    shifting_ = false;
    if (shift_looped_ && loopback()) {
        Received r = receive_as(shift_byte_, shift_fmt_, fmt_);
        receive(r.byte, r.errors);
    }
    if (!tx_holding_empty()) start_char(shift_done_at_);
    update();
}

void Uart8250::write_ier(uint8_t v) {
    uint8_t old = ier_;
    ier_ = v & 0x0F;
    // Enabling the transmitter interrupt while THR is empty raises it at once;
    // drivers rely on that to start sending.
    if (!(old & IER_THRE) && (ier_ & IER_THRE) && thre()) thre_pending_ = true;
    update();
}

void Uart8250::write_fcr(uint8_t v) {
    if (chip_ != UartChip::ns16550a) return;  // offset 2 is read-only on the older parts
    bool on = v & FCR_ENABLE;
    if (on != fifo_on_) {
        // Changing mode empties both FIFOs.
        fifo_on_ = on;
        clear_rx();
        clear_tx();
    }
    if (on) {
        if (v & FCR_CLEAR_RX) clear_rx();
        if (v & FCR_CLEAR_TX) clear_tx();
        fcr_trigger_ = uint8_t(v >> 6);
    }
    update();
}

void Uart8250::clear_rx() {
    rx_head_ = rx_count_ = 0;
    for (auto& e : rx_) e.errors = 0;
    timeout_pending_ = false;
    timeout_timer_.cancel();
}

void Uart8250::clear_tx() {
    tx_head_ = tx_count_ = 0;
    thr_full_ = false;
    thre_pending_ = true;
}

// ---- receiver --------------------------------------------------------------

uint8_t Uart8250::read_rbr() {
    uint8_t v;
    if (fifo_on_) {
        if (rx_count_) {
            v = last_rbr_ = rx_[rx_head_].byte;
            rx_head_ = (rx_head_ + 1) % FIFO_SIZE;
            --rx_count_;
        } else {
            v = last_rbr_;
        }
        timeout_pending_ = false;
        arm_rx_timeout();
    } else {
        v = rx_[0].byte;
        rx_count_ = 0;
    }
    update();
    return v;
}

void Uart8250::receive(uint8_t byte, uint8_t errors) {
    if (fifo_on_) {
        if (rx_count_ == FIFO_SIZE) {
            overrun_ = true;  // the FIFO keeps what it has; the new byte is lost
        } else {
            rx_[(rx_head_ + rx_count_) % FIFO_SIZE] = RxEntry{byte, errors};
            ++rx_count_;
        }
        timeout_pending_ = false;
        arm_rx_timeout();
    } else {
        if (rx_count_) overrun_ = true;  // the unread byte is overwritten
        rx_[0] = RxEntry{byte, errors};
        rx_count_ = 1;
        lsr_err_ |= errors;
    }
    update();
}

void Uart8250::arm_rx_timeout() {
    timeout_timer_.cancel();
    if (!fifo_on_ || rx_count_ == 0) return;
    // Bytes below the trigger level are reported after four character times
    // with no activity.
    timeout_timer_.arm(m_.now() + 4 * char_time_);
}

void Uart8250::rx_timeout() {
    if (fifo_on_ && rx_count_ > 0) {
        timeout_pending_ = true;
        update();
    }
}

void Uart8250::line_rx(uint8_t byte, CharFormat fmt) {
    if (loopback()) return;  // the receiver listens to the transmitter only
    Received r = receive_as(byte, fmt, fmt_);
    receive(r.byte, r.errors);
    for (auto& t : taps_) t(m_.now(), false, r.byte);
}

void Uart8250::line_break() {
    if (loopback()) return;
    receive(0, LSR_BI);
}

// ---- modem lines -----------------------------------------------------------

void Uart8250::write_mcr(uint8_t v) {
    mcr_ = v & 0x1F;
    refresh_modem_status();
    refresh_outputs();
    update();
}

ModemOutputs Uart8250::line_outputs() const {
    if (loopback()) return {};
    return ModemOutputs{bool(mcr_ & MCR_DTR), bool(mcr_ & MCR_RTS), bool(lcr_ & LCR_BREAK)};
}

void Uart8250::refresh_outputs() {
    ModemOutputs o = line_outputs();
    if (o == out_sent_) return;
    out_sent_ = o;
    if (plug_) plug_->line_outputs(m_.now(), o);
}

uint8_t Uart8250::modem_status_now() const {
    uint8_t s = 0;
    if (loopback()) {
        if (mcr_ & MCR_RTS) s |= MSR_CTS;
        if (mcr_ & MCR_DTR) s |= MSR_DSR;
        if (mcr_ & MCR_OUT1) s |= MSR_RI;
        if (mcr_ & MCR_OUT2) s |= MSR_DCD;
    } else {
        if (line_in_.cts) s |= MSR_CTS;
        if (line_in_.dsr) s |= MSR_DSR;
        if (line_in_.ri) s |= MSR_RI;
        if (line_in_.dcd) s |= MSR_DCD;
    }
    return s;
}

void Uart8250::refresh_modem_status() {
    uint8_t now = modem_status_now();
    uint8_t changed = now ^ msr_status_;
    if (changed & MSR_CTS) msr_delta_ |= MSR_DCTS;
    if (changed & MSR_DSR) msr_delta_ |= MSR_DDSR;
    if (changed & MSR_DCD) msr_delta_ |= MSR_DDCD;
    if ((msr_status_ & MSR_RI) && !(now & MSR_RI)) msr_delta_ |= MSR_TERI;  // trailing edge only
    msr_status_ = now;
}

void Uart8250::line_inputs(ModemInputs in) {
    line_in_ = in;
    if (loopback()) return;
    refresh_modem_status();
    update();
}

// ---- plugging --------------------------------------------------------------

void Uart8250::set_plug(Plug* p) {
    if (p == plug_) return;
    if (Plug* old = plug_) {
        plug_ = nullptr;
        old->set_attached_port(nullptr);
        old->plug_into(nullptr);
    }
    line_inputs(ModemInputs{});
    plug_ = p;
    if (p) {
        p->set_attached_port(this);
        p->plug_into(this);
        out_sent_ = line_outputs();
        p->line_outputs(m_.now(), out_sent_);
    }
}

void Uart8250::detach_plug() {
    plug_ = nullptr;
    line_inputs(ModemInputs{});
}

}  // namespace pc
