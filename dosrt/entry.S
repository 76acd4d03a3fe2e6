/* The machine-level pieces of the run-time that C++ cannot express: the
   interrupt entries, calling an interrupt handler with a register block,
   and running a function on another stack.

   The C++ side is compiled for real mode with 32-bit operands (g++ -m16):
   it calls with calll/retl, passes arguments on the stack in 4-byte slots,
   keeps EBX, ESI, EDI and EBP, and needs the upper half of ESP clear. */
    .code16
    .text

/* ---- interrupt entries --------------------------------------------------

   Each slot is a far entry point: it pushes its number and joins the common
   entry. The common entry saves every register on the interrupted stack,
   loads DS and ES with the program's segment, and moves to the program's
   interrupt stack unless it already runs on a stack of the program (a
   nested entry, or an interrupt of the program's own foreground code). A
   move to the interrupt stack starts at dosrt_isr_entry_sp: its top, or
   below what a handler there still holds while it has called out of the
   program (see IsrStackHold). The
   C++ dispatcher finds the saved registers through the interrupted SS:SP,
   and what it writes back there is what IRET and the pops restore; for a
   handler bound without registers it reads only the slot number there.

   Frame at the interrupted SS:SP, from low to high:
     EDI ESI EBP ESP EBX EDX ECX EAX (pushal)  ES DS  slot  IP CS FLAGS */

    .globl dosrt_isr_slots
    .balign 8
dosrt_isr_slots:
    .set slot, 0
    .rept DOSRT_ISR_SLOTS
    .balign DOSRT_ISR_SLOT_BYTES, 0x90
    pushw $slot
    jmp dosrt_isr_common
    .set slot, slot + 1
    .endr

dosrt_isr_common:
    pushw %ds
    pushw %es
    pushal
    cld
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ss, %dx
    movl %esp, %ecx
    cmpw %ax, %dx
    je 1f
    movw %ax, %ss
    movl dosrt_isr_entry_sp, %esp
    jmp 2f
1:  movzwl %sp, %esp
2:  pushl %edx                  /* the interrupted SS:ESP, restored below */
    pushl %ecx
    pushl %ecx                  /* dosrt_isr_dispatch(ss, sp) */
    pushl %edx
    calll dosrt_isr_dispatch
    addl $8, %esp
    cli
    popl %ecx
    popl %edx
    movw %dx, %ss
    movl %ecx, %esp
    popal
    popw %es
    popw %ds
    addw $2, %sp                /* the slot number */
    iret

/* ---- calling a handler as an interrupt ------------------------------------

   void dosrt_call_interrupt(uint32_t target, pc::Regs* r)
   target: segment in the high word, offset in the low word. The handler is
   entered as INT enters it (a flags image pushed, IF clear) with AX..DX, SI,
   DI, BP, DS and ES from the block; what it returns, flags included, goes
   back into the block.

   The flags image is the block's own flags, not this code's: a handler
   chained from an interrupt entry must hand the interrupted code's carry
   and zero flags back unchanged unless it sets them itself, and what the
   C++ side last compared must never reach the interrupted code as its
   flags. Only IF (as it is here, so that the handler's IRET leaves it as it
   was) and TF (clear: no trap in this code) are not the block's.

   Offsets in pc::Regs: ax 0, bx 2, cx 4, dx 6, si 8, di 10, bp 12, ds 14,
   es 16, ss 18, sp 20, flags 22. */

    .globl dosrt_call_interrupt
dosrt_call_interrupt:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    pushl 12(%ebp)              /* the block, found again after the call */
    movl 12(%ebp), %esi
    pushfw                      /* what the handler's IRET comes back with: */
    popw %ax
    andw $0x0200, %ax           /* this code's IF */
    movw 22(%esi), %dx
    andw $0xFCFF, %dx           /* and the block's flags but IF and TF */
    orw %dx, %ax
    pushw %ax
    pushw %cs
    pushw $3f
    pushl 8(%ebp)               /* the target: offset, then segment above it */
    movw 0(%esi), %ax
    movw 2(%esi), %bx
    movw 4(%esi), %cx
    movw 6(%esi), %dx
    movw 10(%esi), %di
    movw 12(%esi), %bp
    pushw 14(%esi)
    movw 16(%esi), %es
    movw 8(%esi), %si
    popw %ds
    cli
    lretw
3:  pushfw
    pushw %ds
    pushw %si
    movw %ss, %si               /* the caller's stack is in the program's segment */
    movw %si, %ds
    cld
    movzwl %sp, %esp
    movl 6(%esp), %esi          /* the block */
    movw %ax, 0(%esi)
    movw %bx, 2(%esi)
    movw %cx, 4(%esi)
    movw %dx, 6(%esi)
    movw %di, 10(%esi)
    movw %bp, 12(%esi)
    movw %es, 16(%esi)
    popw %ax
    movw %ax, 8(%esi)
    popw %ax
    movw %ax, 14(%esi)
    popw %ax
    movw %ax, 22(%esi)
    addl $4, %esp
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

/* ---- running a function on another stack ------------------------------------

   void dosrt_run_on_stack(uint32_t sp, void (*fn)(void*), void* context)
   The new stack is in the program's segment, as SS already is; only ESP
   moves, with interrupts off while it does. fn runs with interrupts on. */

    .globl dosrt_run_on_stack
dosrt_run_on_stack:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    movl %esp, %ebx
    cli
    movl 8(%ebp), %esp
    sti
    pushl %ebx                  /* the caller's stack pointer */
    pushl 16(%ebp)
    calll *12(%ebp)
    addl $4, %esp
    popl %ebx
    cli
    movl %ebx, %esp
    sti
    popl %ebx
    popl %ebp
    retl

    .section .note.GNU-stack, "", @progbits
