// The 8259A programmable interrupt controller of a PC (master only), at ports
// 20h/21h, with the BIOS's initialisation: vectors 08h-0Fh, fixed priority
// (IRQ0 highest), non-specific EOI.
#pragma once
#include <cstdint>

#include "platform/io_bus.h"

namespace pc {

class Pic8259 : public IoDevice {
public:
    static constexpr uint8_t VECTOR_BASE = 0x08;

    // Request line `irq` changes from low to high. A request stays in IRR
    // until acknowledged; repeated requests collapse into one.
    void request(int irq) {
        irr_ |= uint8_t(1u << irq);
        refresh_intr();
    }
    // True when an unmasked request has higher priority than anything in
    // service (the INTR line to the CPU). Kept up to date on every change:
    // the CPU looks at it after every primitive.
    bool intr() const { return intr_; }
    // The CPU's interrupt acknowledge: moves the best request to ISR and
    // returns its vector.
    uint8_t acknowledge();

    uint8_t imr() const { return imr_; }
    uint8_t irr() const { return irr_; }
    uint8_t isr() const { return isr_; }
    void set_imr(uint8_t v) {
        imr_ = v;
        refresh_intr();
    }
    // Test hook: a mask register that ignores writes (a broken controller).
    void set_imr_stuck(bool stuck) { imr_stuck_ = stuck; }

    uint8_t io_read(uint16_t port) override;
    void io_write(uint16_t port, uint8_t value) override;
    uint8_t io_peek(uint16_t port) const override;

private:
    void write_register(uint16_t port, uint8_t value);
    // The highest-priority unmasked request, -1 none. Fixed priority: the
    // lowest set bit wins.
    int best_request() const {
        unsigned pending = irr_ & uint8_t(~imr_);
        return pending ? __builtin_ctz(pending) : -1;
    }
    int best_in_service() const { return isr_ ? __builtin_ctz(isr_) : 8; }
    void refresh_intr() {
        int r = best_request();
        intr_ = r >= 0 && r < best_in_service();
    }
    uint8_t imr_ = 0xFF, irr_ = 0, isr_ = 0;
    bool read_isr_ = false;  // OCW3 read register select
    bool imr_stuck_ = false;
    int init_step_ = 0;      // ICW sequence in progress
    bool intr_ = false;
};

}  // namespace pc
