// The 8250-family UART of a COM port: an 8250, a 16450 (the default) or a
// 16550A with its FIFOs. The chip only: its register file at base+0..7, the
// timing of its transmitter and receiver, and its interrupt output. What is
// plugged into the port is a Plug on the other side of the PortSide interface.
//
// Timing comes from the divisor and the line control register: a character
// takes (start + data + parity + stop bits) x divisor / 115200 seconds on the
// line. A byte written to THR while the transmitter is idle goes into the
// shift register and onto the line at once, but THRE (and its interrupt) rises
// again only a bit time later, as the chip's transmitter runs on the bit clock;
// the shift register empties one character time after the start and takes the
// next byte from THR at once, so bytes written in time go out back to back.
//
// The interrupt identification is computed from state in one place
// (iir_value); after every change the interrupt output is recomputed from it
// and, gated by OUT2, a rising edge requests the port's IRQ at the 8259.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/events.h"
#include "platform/io_bus.h"
#include "platform/machine.h"
#include "platform/serial_line.h"

namespace pc {

enum class UartChip {
    ns8250,    // no scratch register
    ns16450,   // the common AT part
    ns16550a,  // adds the 16-byte FIFOs, off until FCR enables them
};

class Uart8250 : public IoDevice, public PortSide {
public:
    // Register offsets from the base address.
    enum : int { RBR = 0, THR = 0, DLL = 0, IER = 1, DLM = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7 };

    static constexpr uint8_t IER_RDA = 0x01, IER_THRE = 0x02, IER_RLS = 0x04, IER_MS = 0x08;
    static constexpr uint8_t IIR_NONE = 0x01, IIR_MS = 0x00, IIR_THRE = 0x02, IIR_RDA = 0x04, IIR_RLS = 0x06,
                             IIR_TIMEOUT = 0x0C, IIR_FIFO = 0xC0;
    static constexpr uint8_t FCR_ENABLE = 0x01, FCR_CLEAR_RX = 0x02, FCR_CLEAR_TX = 0x04;
    static constexpr uint8_t LCR_BREAK = 0x40, LCR_DLAB = 0x80;
    static constexpr uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT1 = 0x04, MCR_OUT2 = 0x08, MCR_LOOP = 0x10;
    static constexpr uint8_t LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08, LSR_BI = 0x10,
                             LSR_THRE = 0x20, LSR_TEMT = 0x40, LSR_FIFO_ERROR = 0x80;
    static constexpr uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;
    static constexpr uint8_t MSR_DCTS = 0x01, MSR_DDSR = 0x02, MSR_TERI = 0x04, MSR_DDCD = 0x08, MSR_CTS = 0x10,
                             MSR_DSR = 0x20, MSR_RI = 0x40, MSR_DCD = 0x80;
    static constexpr int FIFO_SIZE = 16;

    // The UART claims base..base+7 on the machine's I/O bus for its lifetime.
    Uart8250(Machine& m, uint16_t base, int irq, UartChip chip = UartChip::ns16450);
    ~Uart8250() override;
    Uart8250(const Uart8250&) = delete;
    Uart8250& operator=(const Uart8250&) = delete;

    uint16_t base() const { return base_; }
    int irq() const { return irq_; }
    UartChip chip() const { return chip_; }

    // The master reset pin: registers to their power-on values (IER 0, IIR 01h,
    // LCR 0, MCR 0, LSR 60h, MSR deltas clear); the divisor and scratch register
    // keep what they hold; a character being shifted is abandoned.
    void reset();

    // ---- the bus side ----------------------------------------------------
    uint8_t io_read(uint16_t port) override { return read(port - base_); }
    void io_write(uint16_t port, uint8_t value) override { write(port - base_, value); }
    uint8_t io_peek(uint16_t port) const override { return peek(port - base_); }
    // By register offset 0-7, with the side effects of a real access.
    uint8_t read(int offset);
    void write(int offset, uint8_t value);
    // What a read at `offset` would return, without its side effects.
    uint8_t peek(int offset) const;

    // ---- state, for tests and diagnostics --------------------------------
    // The one place that decides what the chip reports, highest priority first.
    uint8_t iir_value() const {
        uint8_t id = IIR_NONE;
        if ((ier_ & IER_RLS) && errors_shown())
            id = IIR_RLS;
        else if ((ier_ & IER_RDA) && rx_count_ >= rx_trigger())
            id = IIR_RDA;
        else if ((ier_ & IER_RDA) && timeout_pending_ && rx_count_ > 0)
            id = IIR_TIMEOUT;
        else if ((ier_ & IER_THRE) && thre_pending_)
            id = IIR_THRE;
        else if ((ier_ & IER_MS) && msr_delta_)
            id = IIR_MS;
        if (fifo_on_) id |= IIR_FIFO;
        return id;
    }
    uint8_t lsr_value() const {
        uint8_t v = errors_shown();
        if (rx_count_) v |= LSR_DR;
        if (thre()) {
            v |= LSR_THRE;
            if (!shifting_) v |= LSR_TEMT;
        }
        if (fifo_on_ && fifo_has_error()) v |= LSR_FIFO_ERROR;
        return v;
    }
    uint8_t msr_value() const { return uint8_t(msr_status_ | msr_delta_); }
    uint16_t divisor() const { return uint16_t(dll_ | (dlm_ << 8)); }
    // The interrupt output as it reaches the bus (after OUT2).
    bool irq_line() const { return irq_out_; }
    // DTR, RTS and break as driven on the line (all off in loopback).
    ModemOutputs line_outputs() const;

    // ---- the line side ---------------------------------------------------
    // Plugs `p` into the port (nullptr: nothing plugged in, all inputs low).
    // The previous plug is told it was pulled out.
    void set_plug(Plug* p);
    Plug* plug() const { return plug_; }

    Machine& machine() override { return m_; }
    // The format and character time as the last LCR or divisor write left them.
    CharFormat format() const override { return fmt_; }
    Nanos char_time() const override { return char_time_; }
    void line_rx(uint8_t byte, CharFormat fmt) override;
    void line_break() override;
    void line_inputs(ModemInputs in) override;
    void detach_plug() override;

    // Observers of the bytes on the line: called with the start time of each
    // byte sent (tx) and the arrival time of each byte received (rx), as the
    // receiver took it. Loopback traffic stays inside the chip and is not seen.
    using ByteTap = std::function<void(Nanos at, bool tx, uint8_t byte)>;
    void add_tap(ByteTap tap) { taps_.push_back(std::move(tap)); }

private:
    struct RxEntry {
        uint8_t byte = 0;
        uint8_t errors = 0;  // PE, FE, BI of this character
    };

    bool dlab() const { return lcr_ & LCR_DLAB; }
    bool loopback() const { return mcr_ & MCR_LOOP; }
    bool tx_holding_empty() const { return fifo_on_ ? tx_count_ == 0 : !thr_full_; }
    int rx_trigger() const {
        static constexpr int levels[4] = {1, 4, 8, 14};
        return fifo_on_ ? levels[fcr_trigger_ & 3] : 1;
    }
    uint8_t errors_shown() const {
        uint8_t e = overrun_ ? LSR_OE : 0;
        if (fifo_on_) return e | (rx_count_ ? rx_[rx_head_].errors : 0);
        return e | lsr_err_;
    }
    bool fifo_has_error() const;
    // The read of a status register: one that shows nothing new may end a poll.
    uint8_t read_status(uint8_t v, int& last) {
        bool same = last == v;
        last = v;
        // May run events and interrupt handlers; nothing of this read is left to do.
        if (same) m_.poll_hint();
        return v;
    }

    void write_thr(uint8_t v);
    void write_ier(uint8_t v);
    void write_fcr(uint8_t v);
    void write_mcr(uint8_t v);
    uint8_t read_rbr();

    void refresh_format();  // after a write to LCR or the divisor latch
    void hold_done();
    void rx_timeout();
    bool thre() const { return tx_holding_empty() && !thre_hold_; }
    void start_char(Nanos start);  // THR (or the FIFO's head) to the shift register
    void tx_done();
    void receive(uint8_t byte, uint8_t errors);
    void arm_rx_timeout();
    void clear_rx();
    void clear_tx();
    uint8_t modem_status_now() const;  // MSR bits 4-7 from the line or the loop
    void refresh_modem_status();
    void refresh_outputs();
    // Recomputes the interrupt output after a change.
    void update() {
        bool out = !(iir_value() & IIR_NONE) && (mcr_ & MCR_OUT2) && !loopback();
        if (out && !irq_out_) m_.raise_irq(irq_);
        irq_out_ = out;
    }

    Machine& m_;
    uint16_t base_;
    int irq_;
    UartChip chip_;
    Plug* plug_ = nullptr;
    std::vector<ByteTap> taps_;

    // Registers.
    uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
    uint8_t dll_ = 12, dlm_ = 0;
    CharFormat fmt_;
    Nanos char_time_ = 0, bit_time_ = 0;
    uint8_t msr_delta_ = 0;   // MSR bits 0-3
    uint8_t msr_status_ = 0;  // MSR bits 4-7 as last seen

    // Receiver: in 16450 mode a single holding register (rx_[0]).
    std::array<RxEntry, FIFO_SIZE> rx_{};
    int rx_head_ = 0, rx_count_ = 0;
    uint8_t last_rbr_ = 0;
    bool overrun_ = false;
    uint8_t lsr_err_ = 0;  // PE, FE, BI since LSR was last read (16450 mode)
    bool timeout_pending_ = false;
    Timer timeout_timer_;

    // Transmitter.
    uint8_t thr_ = 0;
    bool thr_full_ = false;
    std::array<uint8_t, FIFO_SIZE> tx_{};
    int tx_head_ = 0, tx_count_ = 0;
    bool thre_hold_ = false;  // THRE stays low for a bit time after an idle start
    Nanos hold_until_ = 0;
    Timer hold_timer_;
    bool shifting_ = false;
    uint8_t shift_byte_ = 0;
    CharFormat shift_fmt_;
    bool shift_looped_ = false;  // sent in loopback: it comes back to our receiver
    Nanos shift_done_at_ = 0;
    Timer tx_timer_;
    bool thre_pending_ = false;

    // FIFO control (16550A).
    bool fifo_on_ = false;
    uint8_t fcr_trigger_ = 0;  // FCR bits 6-7

    ModemInputs line_in_;
    ModemOutputs out_sent_;
    bool irq_out_ = false;

    // Last values read, so that a poll that shows nothing new can say so.
    int last_lsr_ = -1, last_msr_ = -1, last_iir_ = -1;
};

}  // namespace pc
