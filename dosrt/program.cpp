// The PC primitives of pc::Program on a real PC under DOS.
#include "kit/program.h"

#include "dosrt/delay.h"
#include "dosrt/isr.h"
#include "dosrt/machine_io.h"
#include "dosrt/runtime.h"

namespace pc {

namespace {

uint32_t far_address(FarPtr p) { return uint32_t(p.seg) << 16 | p.off; }

DOSRT_STACK_ARGS void task_run(void* task) { (*static_cast<Task*>(task))(); }

}  // namespace

uint8_t Program::in(uint16_t port) { return dosrt::port_in(port); }
void Program::out(uint16_t port, uint8_t value) { dosrt::port_out(port, value); }
uint8_t Program::peekb(uint16_t seg, uint16_t off) { return dosrt::far_read8(seg, off); }
uint16_t Program::peek(uint16_t seg, uint16_t off) { return dosrt::far_read16(seg, off); }
void Program::pokeb(uint16_t seg, uint16_t off, uint8_t v) { dosrt::far_write8(seg, off, v); }
void Program::poke(uint16_t seg, uint16_t off, uint16_t v) { dosrt::far_write16(seg, off, v); }
void Program::peek_words(uint16_t seg, uint16_t off, uint8_t* dst, uint16_t words) {
    dosrt::far_copy_words_in(seg, off, dst, words);
}
void Program::pokeb_cells(uint16_t seg, uint16_t off, const uint8_t* src, uint16_t step, uint16_t cells) {
    dosrt::far_write_cells(src, step, seg, off, cells);
}

uint16_t Program::peek_compare_words(uint16_t seg, uint16_t off, const uint8_t* with, uint16_t words) {
    return dosrt::far_compare_words(seg, off, with, words);
}
uint16_t Program::words_compare(const uint8_t* a, const uint8_t* b, uint16_t words) {
    return dosrt::near_compare_words(a, b, words);
}

void Program::int86(uint8_t intno, Regs& r) { dosrt::interrupt_call(intno, r); }

void Program::chain_intr(FarPtr target, Regs& r) {
    dosrt::IsrStackHold hold;
    dosrt_call_interrupt(far_address(target), &r);
}
void Program::disable() { dosrt::interrupts_off(); }
void Program::enable() { dosrt::interrupts_on(); }
void Program::delay(unsigned ms) { dosrt::delay_ms(ms); }

FarPtr Program::bind_isr(uint16_t offset, Handler h, const char*) { return dosrt::isr_bind(offset, h); }
FarPtr Program::bind_isr_plain(uint16_t offset, Task task, const char*) {
    return dosrt::isr_bind(offset, [task](Regs&) { task(); }, dosrt::IsrRegisters::unused);
}

void Program::run_on_stack(uint16_t ss, uint16_t sp, Task task) {
    // Code compiled for one segment addresses its locals through SS and DS
    // alike, so the stack must lie in the program's own segment; the same
    // top given through another segment is turned into this one's offset.
    const uint16_t cs = dosrt::code_segment_register();
    uint32_t top = (uint32_t(uint16_t(ss - cs)) << 4) + sp;
    if (ss < cs || top > 0xFFFF || top < dosrt::offset_of(__end)) {
        // Not a stack of this program: the task runs where the caller is.
        dosrt::interrupts_on();
        task();
        return;
    }
    dosrt::IsrStackHold hold;
    dosrt_run_on_stack(top & ~uint32_t(1), task_run, &task);
}

}  // namespace pc

namespace dosrt {

void interrupt_call(uint8_t intno, pc::Regs& r) {
    // INT n, for any n: the handler the vector table holds, entered as INT
    // enters it.
    uint16_t flags = flags_register();
    interrupts_off();
    uint32_t target = uint32_t(far_read16(0, uint16_t(intno * 4 + 2))) << 16 | far_read16(0, uint16_t(intno * 4));
    interrupts_restore(flags);
    IsrStackHold hold;
    dosrt_call_interrupt(target, &r);
}

}  // namespace dosrt
