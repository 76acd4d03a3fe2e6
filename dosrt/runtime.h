// The pieces of the real-DOS run-time that its parts share: the entry
// points written in assembly, the places the linker fixes, the stacks and
// their canaries, and the program a .COM file holds.
#pragma once
#include <stdint.h>

#include "kit/program.h"

// The C++ side passes its first arguments in registers (-mregparm=3, for
// size); what assembly calls or is called from assembly takes them all on
// the stack.
#define DOSRT_STACK_ARGS __attribute__((regparm(0)))

extern "C" {
typedef void (DOSRT_STACK_ARGS *dosrt_stack_function)(void*);

// Calls target (segment:offset, segment in the high word) as INT would,
// with the registers and flags of `r` (IF excepted), and puts what it
// returns back into `r`: flags the handler leaves alone come back as `r` had them.
DOSRT_STACK_ARGS void dosrt_call_interrupt(uint32_t target, pc::Regs* r);
// Runs fn(context) with ESP at `sp` in the program's segment.
DOSRT_STACK_ARGS void dosrt_run_on_stack(uint32_t sp, dosrt_stack_function fn, void* context);
// Called by the interrupt entries with the interrupted SS:SP, where the
// saved registers lie.
DOSRT_STACK_ARGS void dosrt_isr_dispatch(uint32_t ss, uint32_t sp);
[[noreturn]] DOSRT_STACK_ARGS void dosrt_start();

extern char dosrt_isr_slots[];
extern char dosrt_isr_stack[], dosrt_isr_stack_top[];
// Where an interrupt entry that moves to the interrupt stack puts ESP.
extern uint32_t dosrt_isr_entry_sp;
extern char __block_start[], __block_end[], __bss_start[], __bss_end[], __end[];
}

namespace dosrt {

// INT n with the registers of `r`, for the run-time itself.
void interrupt_call(uint8_t intno, pc::Regs& r);

// The program of this .COM file; each program's start file defines it.
pc::Program& program();

// Interrupt entries: the slots are this far apart.
constexpr uint16_t ISR_SLOT_BYTES = DOSRT_ISR_SLOT_BYTES;
constexpr int ISR_SLOTS = DOSRT_ISR_SLOTS;

// A pattern at the bottom of each stack: of the interrupt stack, and behind
// the image, where main's stack and any stack the program places above the
// image end. A stack that has overflowed has written over it.
constexpr int CANARY_BYTES = 16;
void canaries_set();
bool canaries_intact();

// Held while the program calls out of itself (an interrupt handler of
// another program, DOS, the BIOS) or moves to another stack of its own: code
// out there may run on a stack that is not the program's, so an interrupt
// that arrives meanwhile moves to the interrupt stack. When the caller is
// itself on the interrupt stack, what it holds there must survive: the move
// then starts below the caller, with room for the call's own frames.
class IsrStackHold {
public:
    IsrStackHold();
    ~IsrStackHold() { dosrt_isr_entry_sp = saved_; }
    IsrStackHold(const IsrStackHold&) = delete;
    IsrStackHold& operator=(const IsrStackHold&) = delete;

    static constexpr uint32_t CALL_FRAME_BYTES = 128;

private:
    uint32_t saved_;
};

inline uint16_t offset_of(const void* p) { return uint16_t(reinterpret_cast<uintptr_t>(p)); }

}  // namespace dosrt
