/* For the run-time's check program: waits `count` interrupts with HLT on a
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

    .section .note.GNU-stack, "", @progbits
