/* For the run-time's check program. rtcheck_halt_on_stack waits `count` interrupts with HLT on a
   stack outside the program's segment, as a foreign program would be
   interrupted, then comes back.
   void rtcheck_halt_on_stack(uint32_t ss, uint32_t count) -- stack arguments */
    .code16
    .text
    .globl rtcheck_halt_on_stack
rtcheck_halt_on_stack:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    movl 8(%ebp), %eax
    movl 12(%ebp), %ecx
    movw %ss, %dx
    movl %esp, %ebx
    cli
    movw %ax, %ss
    movl $0xFFF0, %esp
    sti
1:  hlt
    decl %ecx
    jnz 1b
    cli
    movw %dx, %ss
    movl %ebx, %esp
    sti
    popl %ebx
    popl %ebp
    retl

/* An interrupt handler of a "foreign program": moves to the stack at
   AX:FFF0h, raises int 61h there, and comes back. Entered with INT (IF
   clear); every register but the stack pair is the caller's business. */
    .globl rtcheck_foreign_isr
rtcheck_foreign_isr:
    movw %ss, %dx
    movl %esp, %ebx
    movw %ax, %ss
    movl $0xFFF0, %esp
    int $0x61
    cli
    movw %dx, %ss
    movl %ebx, %esp
    iret

/* A handler that leaves every register and flag alone. */
    .globl rtcheck_iret_isr
rtcheck_iret_isr:
    iret

/* uint32_t rtcheck_flags_across_int(uint32_t flags) -- stack argument
   Raises int 63h with the arithmetic flags of `flags` (IF as it is) and
   returns the flags it comes back with, as an interrupted program would
   find them after an interrupt. */
    .globl rtcheck_flags_across_int
rtcheck_flags_across_int:
    pushl %ebp
    movl %esp, %ebp
    pushfw
    popw %ax
    andw $0x0200, %ax
    movw 8(%ebp), %dx
    andw $0x08D5, %dx           /* CF PF AF ZF SF OF */
    orw %dx, %ax
    pushw %ax
    popfw
    int $0x63
    pushfw
    popw %ax
    movzwl %ax, %eax
    popl %ebp
    retl

    .section .note.GNU-stack, "", @progbits
