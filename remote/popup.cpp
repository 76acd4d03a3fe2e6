// The resident remote module: the hot key asks for a session, and the timer
// tick or DOS's idle call opens it once DOS and the disk are free, on the
// module's own stack and in the module's own DOS context.
#include "remote/gvr.h"

namespace gvr {

namespace {

constexpr uint8_t BDA_SEG = 0x40;
constexpr uint16_t BDA_SHIFT_FLAGS = 0x17;
constexpr uint16_t BDA_VIDEO_MODE = 0x49;

bool text_mode(uint8_t mode) { return mode <= 3 || mode == 7; }

}  // namespace

void Gvr::hotkey_isr(pc::Regs& r) {
    uint8_t code = in(0x60);
    session.last_shift_flags = peekb(BDA_SEG, BDA_SHIFT_FLAGS);
    if (session.session_active == 0 && code == HOTKEY_SCAN && resident.suspended == 0 &&
        (peekb(BDA_SEG, BDA_SHIFT_FLAGS) & HOTKEY_SHIFT_MASK) == HOTKEY_SHIFT_MASK) {
        // Swallow the key: acknowledge it at the keyboard controller and end
        // the interrupt here, so the BIOS never sees it.
        uint8_t v = in(0x61);
        out(0x61, uint8_t(v | 0x80));
        out(0x61, v);
        disable();
        out(gv::PIC_COMMAND, gv::PIC_EOI);
        enable();
        if (popup_running == 0) popup_request = 1;
        return;
    }
    chain_intr(run_mode == 1 ? resident.previous(0x09) : saved_keyboard_vector, r);
}

bool Gvr::corner_indicator() {
    // A graphics mode keeps other things in the screen segment.
    if (!text_mode(peekb(BDA_SEG, BDA_VIDEO_MODE))) return false;
    screen.screen_put_text(1, 80, session.session_active == 1 ? "R" : "L", 0x70);
    return true;
}

void Gvr::timer_isr(pc::Regs& r) {
    chain_intr(resident.previous(0x1C), r);
    const bool text_screen = corner_indicator();
    // Where DOS never raises InDOS and never calls int 28h (DOSBox: its DOS
    // runs outside the emulated CPU, its mounted folders bypass int 13h),
    // this tick is the only way in, and it opens the session at once.
    if (popup_request == 1 && peekb(resident.indos_ptr.seg, resident.indos_ptr.off) == 0 &&
        resident.disk_busy_count == 0) {
        // End the tick's interrupt now: the session runs inside this hook and
        // needs the timer, the keyboard and the serial line meanwhile.
        out(gv::PIC_COMMAND, gv::PIC_EOI);
        popup_request = 0;
        popup_run(text_screen);
    }
}

void Gvr::dos_idle_isr(pc::Regs& r) {
    chain_intr(resident.previous(0x28), r);
    // DOS calls this while it waits for console input, InDOS raised: its
    // console wait is the one DOS state a pop-up may interrupt.
    if (popup_request == 1 && peekb(resident.indos_ptr.seg, resident.indos_ptr.off) != 0) {
        popup_request = 0;
        popup_run(text_mode(peekb(BDA_SEG, BDA_VIDEO_MODE)));
    }
}

void Gvr::critical_error_isr(pc::Regs& r) { r.al = 0; }

void Gvr::popup_run(bool text_screen) {
    popup_running = 1;
    // A session saves and puts back one text screen; a graphics mode's
    // picture it could not restore, so the hot key is refused there.
    run_on_stack(resident.stack_seg, resident.popup_stack_top, [this, text_screen] {
        if (text_screen) popup_session();
        else session.session_beep();
    });
    popup_running = 0;
}

void Gvr::popup_session() {
    saved_critical_vector = getvect(0x24);
    setvect(0x24, bind_isr(ENTRY_CRITICAL_ERROR, [this](pc::Regs& x) { critical_error_isr(x); },
                           "critical_error_isr"));

    saved_break_state = break_check_get();
    break_check_set(0);

    pc::Regs r;
    r.ah = 0x2F;
    int86(0x21, r);
    saved_dta = pc::FarPtr{r.bx, r.es};
    r = pc::Regs{};
    r.ah = 0x1A;
    r.ds = resident.own_dta.seg;
    r.dx = resident.own_dta.off;
    int86(0x21, r);

    resident.psp_switch_to_own();
    session.session_run(poll_interval);
    resident.psp_switch_back();

    r = pc::Regs{};
    r.ah = 0x1A;
    r.ds = saved_dta.seg;
    r.dx = saved_dta.off;
    int86(0x21, r);
    setvect(0x24, saved_critical_vector);
    break_check_set(saved_break_state);
}

void Gvr::remote_resident_go() {
    resident.plug_hook(0x1C, bind_isr(ENTRY_TIMER, [this](pc::Regs& r) { timer_isr(r); }, "timer_isr"));
    resident.plug_hook(0x09, bind_isr(ENTRY_HOTKEY, [this](pc::Regs& r) { hotkey_isr(r); }, "hotkey_isr"));
    resident.plug_hook(0x28, bind_isr(ENTRY_DOS_IDLE, [this](pc::Regs& r) { dos_idle_isr(r); }, "dos_idle_isr"));
    resident.plug_hook(0x13, resident.disk_busy_entry());
    resident.plug_line_vector(serial.port_vector, serial.serial_entry);
    resident.plug_shutdown([this] { serial.serial_close(); });
    resident.resident_go();
}

}  // namespace gvr
