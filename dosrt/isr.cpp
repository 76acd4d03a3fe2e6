#include "dosrt/isr.h"

#include <stddef.h>

#include "dosrt/machine_io.h"
#include "dosrt/runtime.h"

uint32_t dosrt_isr_entry_sp = 0;  // C linkage from runtime.h

namespace dosrt {

IsrStackHold::IsrStackHold() : saved_(dosrt_isr_entry_sp) {
    uint32_t sp;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    const uint32_t bottom = offset_of(dosrt_isr_stack), top = offset_of(dosrt_isr_stack_top);
    if (sp > bottom + CALL_FRAME_BYTES && sp <= top && sp - CALL_FRAME_BYTES < dosrt_isr_entry_sp)
        dosrt_isr_entry_sp = sp - CALL_FRAME_BYTES;
}

namespace {

struct Slot {
    uint16_t offset = 0;
    bool used = false;
    bool plain = false;  // bound with IsrRegisters::unused
    pc::Handler handler;
};
Slot slots[ISR_SLOTS];

// The registers the common entry saved, as they lie on the interrupted stack.
struct Frame {
    uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
    uint16_t es, ds, slot, ip, cs, flags;
};
static_assert(sizeof(Frame) == 44);

uint32_t low_word(uint32_t reg, uint16_t v) { return (reg & 0xFFFF0000u) | v; }

}  // namespace

pc::FarPtr isr_bind(uint16_t offset, const pc::Handler& handler, IsrRegisters regs) {
    int free = -1, found = -1;
    for (int i = 0; i < ISR_SLOTS; ++i) {
        if (slots[i].used && slots[i].offset == offset) { found = i; break; }
        if (!slots[i].used && free < 0) free = i;
    }
    int i = found >= 0 ? found : free;
    if (i < 0) return pc::FarPtr{};
    // The entry may be live already: no interrupt sees half a handler.
    uint16_t flags = flags_register();
    interrupts_off();
    slots[i].offset = offset;
    slots[i].used = true;
    slots[i].plain = regs == IsrRegisters::unused;
    slots[i].handler = handler;
    interrupts_restore(flags);
    return pc::FarPtr{uint16_t(offset_of(dosrt_isr_slots) + i * ISR_SLOT_BYTES), code_segment_register()};
}

int isr_bound_count() {
    int n = 0;
    for (const Slot& s : slots) n += s.used;
    return n;
}

}  // namespace dosrt

extern "C" DOSRT_STACK_ARGS void dosrt_isr_dispatch(uint32_t ss, uint32_t sp) {
    using namespace dosrt;
    const uint16_t slot = far_read16(uint16_t(ss), uint16_t(sp + offsetof(Frame, slot)));
    if (slot >= ISR_SLOTS || !slots[slot].used) return;
    if (slots[slot].plain) {
        // Shared by nested entries: nothing reads or writes it.
        static pc::Regs none;
        slots[slot].handler(none);
        return;  // the common entry turns interrupts off before it restores
    }

    Frame f;
    far_copy_in(uint16_t(ss), uint16_t(sp), &f, sizeof f);

    pc::Regs r;
    r.ax = uint16_t(f.eax);
    r.bx = uint16_t(f.ebx);
    r.cx = uint16_t(f.ecx);
    r.dx = uint16_t(f.edx);
    r.si = uint16_t(f.esi);
    r.di = uint16_t(f.edi);
    r.bp = uint16_t(f.ebp);
    r.ds = f.ds;
    r.es = f.es;
    r.ss = uint16_t(ss);
    r.sp = uint16_t(sp + sizeof(Frame));  // where the interrupt found the stack
    r.flags = f.flags;

    slots[f.slot].handler(r);

    f.eax = low_word(f.eax, r.ax);
    f.ebx = low_word(f.ebx, r.bx);
    f.ecx = low_word(f.ecx, r.cx);
    f.edx = low_word(f.edx, r.dx);
    f.esi = low_word(f.esi, r.si);
    f.edi = low_word(f.edi, r.di);
    f.ebp = low_word(f.ebp, r.bp);
    f.ds = r.ds;
    f.es = r.es;
    // The handler decides the carry and zero flags it returns; the
    // interrupted code gets its own interrupt flag back.
    const uint16_t returned = pc::FLAG_CF | pc::FLAG_ZF;
    f.flags = uint16_t((f.flags & ~returned) | (r.flags & returned));
    interrupts_off();
    far_copy_out(&f, uint16_t(ss), uint16_t(sp), sizeof f);
}
