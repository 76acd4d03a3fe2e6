// IFPROBE: what the BIOS and DOS of the PC it runs on leave behind when a
// resident program calls them from inside a timer tick: the interrupt flag
// after each call a pop-up session makes, and the 8259's in-service and
// mask registers as the int 1Ch hook finds them.
//
//   IFPROBE file     writes one "name=value" line per measurement to `file`
#include <stdio.h>

#include "dosrt/machine_io.h"
#include "dosrt/runtime.h"
#include "dosrt/tools/dos_file.h"

namespace {

constexpr uint8_t PIC_COMMAND = 0x20, PIC_MASK = 0x21;
constexpr uint8_t OCW3_READ_ISR = 0x0B, OCW3_READ_IRR = 0x0A;

struct Call {
    const char* name;
    uint8_t intno;
    uint16_t ax;
};
// The calls a session makes between two ticks, in the order it makes them.
constexpr Call CALLS[] = {
    {"int16_01", 0x16, 0x0100}, {"int16_11", 0x16, 0x1100}, {"int16_02", 0x16, 0x0200},
    {"int10_03", 0x10, 0x0300}, {"int10_02", 0x10, 0x0200}, {"int10_0f", 0x10, 0x0F00},
    {"int21_2f", 0x21, 0x2F00}, {"int21_3300", 0x21, 0x3300}, {"int21_30", 0x21, 0x3000},
    {"int1c", 0x1C, 0x0000},
};

class IfProbe : public pc::Program {
public:
    int main(int argc, char** argv) override {
        if (argc < 2) return 2;
        calls("fg_");
        pc::FarPtr previous = getvect(0x1C);
        previous_1c_ = previous;
        setvect(0x1C, bind_isr(0x40, [this](pc::Regs& r) { tick(r); }, "tick"));
        uint16_t start = peek(0x40, 0x6C);
        while (uint16_t(peek(0x40, 0x6C) - start) < 6) {
        }
        setvect(0x1C, previous);
        line("ticks_in_hook", ticks_);
        line("hook_isr_at_entry", isr_at_entry_);
        line("hook_imr_at_entry", imr_at_entry_);
        line("hook_if_at_entry", if_at_entry_);
        line("hook_isr_after_chain", isr_after_chain_);
        line("in_tick_done", in_tick_done_);
        line("if_after_tick_session", if_after_session_);
        dosrt::DosFile f;
        bool ok = f.create(argv[1]) && f.write(report_, used_);
        return f.close() && ok ? 0 : 1;
    }
    pc::ImageLayout image() const override { return {}; }

private:
    char report_[2048] = {};
    uint16_t used_ = 0;
    pc::FarPtr previous_1c_;
    volatile int ticks_ = 0, isr_at_entry_ = -1, imr_at_entry_ = -1, if_at_entry_ = -1, isr_after_chain_ = -1;
    volatile int in_tick_done_ = 0, if_after_session_ = -1;

    void line(const char* name, long value) {
        int n = snprintf(report_ + used_, sizeof report_ - used_, "%s=%ld\r\n", name, value);
        if (n > 0 && used_ + n < int(sizeof report_)) used_ = uint16_t(used_ + n);
    }

    static int if_on() { return (dosrt::flags_register() & pc::FLAG_IF) != 0; }

    uint8_t isr() {
        out(PIC_COMMAND, OCW3_READ_ISR);
        uint8_t v = in(PIC_COMMAND);
        out(PIC_COMMAND, OCW3_READ_IRR);
        return v;
    }

    // Each call made with interrupts on; what matters is whether they are
    // still on when it returns.
    void calls(const char* prefix) {
        for (const Call& c : CALLS) {
            char name[40];
            pc::Regs r;
            r.ax = c.ax;
            if (c.intno == 0x10 && c.ax == 0x0200) r.dx = 0;
            enable();
            int86(c.intno, r);
            snprintf(name, sizeof name, "%s%s_if_after", prefix, c.name);
            line(name, if_on());
        }
    }

    void tick(pc::Regs& r) {
        ticks_ = ticks_ + 1;
        if (ticks_ != 3) return;  // one tick measured, the rest pass
        isr_at_entry_ = isr();
        imr_at_entry_ = in(PIC_MASK);
        if_at_entry_ = if_on();
        chain_intr(previous_1c_, r);
        isr_after_chain_ = isr();
        // As a pop-up does: the tick's interrupt ended, then the calls with
        // interrupts on.
        out(PIC_COMMAND, 0x20);
        calls("tick_");
        if_after_session_ = if_on();
        in_tick_done_ = 1;
    }
};

IfProbe the_program;

}  // namespace

pc::Program& dosrt::program() { return the_program; }
