// BRKKEY.COM: stays resident and makes Ctrl+Scroll Lock a Ctrl-Break, the
// way an AT BIOS treats that key: the keyboard buffer emptied, the break
// mark (bit 7 of 0040:0071) set, int 1Bh called and a 0000h key stored.
//
// It exists for the DOSBox tests. DOSBox's BIOS makes no Ctrl-Break from
// any key it is sent: its Ctrl+Pause is "not handled", and it takes
// Ctrl+Scroll Lock for Scroll Lock because it reports an enhanced keyboard.
// The key reaches the BIOS's keyboard interrupt all the same, and that asks
// int 15h function 4Fh about every scan code first (the AT BIOS's key
// intercept): this program answers there, so what a program under test sees
// of a Ctrl-Break is what a PC's BIOS gives it.
//
// Loaded once, before the state a test compares is recorded; it is never
// removed (DOSBox ends with it).
#include "dosrt/runtime.h"

namespace {

constexpr uint8_t KEY_INTERCEPT = 0x4F;
constexpr uint8_t SCROLL_LOCK_MAKE = 0x46;

constexpr uint16_t BDA_SEG = 0x40;
constexpr uint16_t BDA_SHIFT_FLAGS = 0x17;
constexpr uint8_t SHIFT_CTRL = 0x04;
constexpr uint16_t BDA_BUFFER_HEAD = 0x1A;
constexpr uint16_t BDA_BUFFER_TAIL = 0x1C;
constexpr uint16_t BDA_BREAK = 0x71;
constexpr uint8_t BREAK_BIT = 0x80;
constexpr uint16_t BDA_BUFFER_START = 0x80;
constexpr uint16_t BDA_BUFFER_END = 0x82;

constexpr uint16_t INTERCEPT_ENTRY = 1;

class BreakKey : public pc::Program {
public:
    int main(int, char**) override {
        previous_ = getvect(0x15);
        setvect(0x15, bind_isr(INTERCEPT_ENTRY, [this](pc::Regs& r) { intercept(r); }, "key intercept"));

        // Code, data and the interrupt stack end at __end; main's stack
        // behind it is not needed once resident.
        pc::Regs r;
        r.ax = 0x3100;
        r.dx = uint16_t((dosrt::offset_of(__end) + 15u) >> 4);
        int86(0x21, r);
        return 1;  // only when DOS refused to keep it
    }
    pc::ImageLayout image() const override { return pc::ImageLayout{}; }

private:
    void intercept(pc::Regs& r) {
        if (r.ah == KEY_INTERCEPT && r.cf() && r.al == SCROLL_LOCK_MAKE &&
            (peekb(BDA_SEG, BDA_SHIFT_FLAGS) & SHIFT_CTRL)) {
            ctrl_break();
            r.set_cf(false);  // the BIOS drops the scan code
            return;
        }
        chain_intr(previous_, r);
    }

    void ctrl_break() {
        const uint16_t start = peek(BDA_SEG, BDA_BUFFER_START);
        uint16_t end = peek(BDA_SEG, BDA_BUFFER_END);
        poke(BDA_SEG, BDA_BUFFER_HEAD, start);
        poke(BDA_SEG, BDA_BUFFER_TAIL, start);
        pokeb(BDA_SEG, BDA_BREAK, uint8_t(peekb(BDA_SEG, BDA_BREAK) | BREAK_BIT));
        pc::Regs b;
        int86(0x1B, b);
        // The zero key goes in behind whatever int 1Bh's handler left.
        uint16_t tail = peek(BDA_SEG, BDA_BUFFER_TAIL);
        uint16_t next = uint16_t(tail + 2);
        if (next >= end) next = start;
        if (next == peek(BDA_SEG, BDA_BUFFER_HEAD)) return;  // full: no room, as on a PC
        poke(BDA_SEG, tail, 0x0000);
        poke(BDA_SEG, BDA_BUFFER_TAIL, next);
    }

    pc::FarPtr previous_{};
};

BreakKey the_program;

}  // namespace

pc::Program& dosrt::program() { return the_program; }
