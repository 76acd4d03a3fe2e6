/* For the run-time's check program: flags across an interrupt, as the
   interrupted code sees them. */
    .code16
    .text

/* A handler that leaves every register and flag alone. */
    .globl rtcheck_iret_isr
rtcheck_iret_isr:
    iret

/* uint32_t rtcheck_flags_across_int(uint32_t flags) -- stack argument
   Raises int 63h with the arithmetic flags of `flags` (IF as it is) and
   returns the flags it comes back with. */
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
