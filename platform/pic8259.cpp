#include "platform/pic8259.h"

namespace pc {

uint8_t Pic8259::acknowledge() {
    int r = best_request();
    if (r < 0 || r >= best_in_service()) return VECTOR_BASE + 7;  // spurious IRQ7
    irr_ &= uint8_t(~(1u << r));
    isr_ |= uint8_t(1u << r);
    refresh_intr();
    return uint8_t(VECTOR_BASE + r);
}

uint8_t Pic8259::io_read(uint16_t port) { return io_peek(port); }

uint8_t Pic8259::io_peek(uint16_t port) const {
    if (port == 0x21) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic8259::io_write(uint16_t port, uint8_t v) {
    write_register(port, v);
    refresh_intr();
}

void Pic8259::write_register(uint16_t port, uint8_t v) {
    if (port == 0x20) {
        if (v & 0x10) {  // ICW1: start of initialisation
            // ICW2 always follows; ICW3 when cascaded (bit 1 clear); ICW4 when bit 0 set.
            init_step_ = 1 + ((v & 2) ? 0 : 1) + ((v & 1) ? 1 : 0);
            imr_ = 0;
            isr_ = 0;
            irr_ = 0;
            read_isr_ = false;
            return;
        }
        if ((v & 0x18) == 0x08) {  // OCW3
            if (v & 0x02) read_isr_ = (v & 0x01) != 0;
            return;
        }
        // OCW2
        uint8_t cmd = v & 0xE0;
        if (cmd == 0x20) {  // non-specific EOI: clear the highest-priority in-service bit
            int s = best_in_service();
            if (s < 8) isr_ &= uint8_t(~(1u << s));
        } else if (cmd == 0x60) {  // specific EOI
            isr_ &= uint8_t(~(1u << (v & 7)));
        }
        return;
    }
    // port 0x21
    if (init_step_ > 0) {  // ICW2-ICW4; the PC's vector base and modes are fixed
        --init_step_;
        return;
    }
    if (!imr_stuck_) imr_ = v;
}

}  // namespace pc
