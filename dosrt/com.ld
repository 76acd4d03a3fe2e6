/* A .COM image: one segment, loaded at offset 100h behind the PSP. The
   entry jump comes first, then the program's data block at the paragraph
   the build gives it (so that a copy of the same program finds the block of
   a resident copy at the same distance from its code), then code, constants,
   initialised data and the zeroed part with the stacks. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .startup : { KEEP(*(.startup)) }

    . = GV_BLOCK_OFFSET;
    .block (NOLOAD) : {
        __block_start = .;
        . += GV_BLOCK_BYTES;
        __block_end = .;
    }

    .text : {
        *(.text.unlikely .text.unlikely.*)
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
        *(.data .data.*)
        . = ALIGN(16);
        __image_end = .;
    }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    __end = .;
    /* What DOS must give the program: the image, a canary behind it and
       room for main's stack. */
    __image_paragraphs = (__end + 16 + DOSRT_MAIN_STACK_MIN + 15) >> 4;

    /DISCARD/ : {
        *(.eh_frame .eh_frame_hdr .comment .note .note.* .gnu.* .fini_array .fini_array.* .dtors)
    }
}
