/* Start-up of a .COM program. DOS enters at 100h with CS = DS = ES = SS =
   the PSP and all free memory given to the program.

   main() runs on the stack at the top of the program's segment (or of its
   memory, when DOS had less than a segment to give), down to the end of the
   image, where a canary lies. What a resident program keeps is the image
   alone: its interrupt stack is part of it, and main's stack goes away with
   the rest of the memory when it stays resident and never returns. */
    .code16
    .section .startup, "ax"
    .globl _start
_start:
    jmp dosrt_entry

    .text
dosrt_entry:
    /* DOS gave the program memory up to the segment in PSP:0002. */
    movw %ds:2, %ax
    movw %cs, %bx
    subw %bx, %ax
    cmpw $__image_paragraphs, %ax
    jae 2f
    movw $no_memory, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C08, %ax
    int $0x21
2:  movl $0xFFFC, %esp
    cmpw $0x1000, %ax
    jae 3f
    movzwl %ax, %esp
    shll $4, %esp
    subl $4, %esp
3:  cli
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    sti
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    xorl %ebp, %ebp
    calll dosrt_start
    /* dosrt_start ends the program through DOS and does not come back. */
1:  hlt
    jmp 1b

no_memory:
    .ascii "Not enough memory\r\n$"

/* The interrupt entries' stack, for interrupts that arrive on a stack that
   is not the program's. */
    .bss
    .balign 16
    .globl dosrt_isr_stack, dosrt_isr_stack_top
dosrt_isr_stack:
    .space DOSRT_ISR_STACK
dosrt_isr_stack_top:

    .section .note.GNU-stack, "", @progbits
