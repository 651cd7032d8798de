/* PLINKAR.COM: one segment, loaded by DOS at offset 0x100 behind the PSP.
   Linked as an ELF image, so that --gc-sections can leave out what nothing
   calls, then copied to the flat .COM (objcopy -O binary). The image holds
   code, constants and initialised data; the variables and the stacks follow
   it in the segment. The large variables (DOS_ABOVE_SEGMENT) lie right above
   the segment, and the heap follows them. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(start)

SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.startup)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    image_end = .;
    /* The start-up runs no constructors: there must be none. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    variables_start = .;
    /* Reached with 32-bit offsets, as the heap behind them is; the start-up
       clears them. Before .bss here, whose patterns would take them too. */
    .above_segment 0x10000 (NOLOAD) : {
        above_segment_start = .;
        *(.bss.above_segment)
        . = ALIGN(16);
        above_segment_end = .;
    }
    /* What the program needs of the block DOS gives it, heap aside. */
    memory_paragraphs = above_segment_end / 16;
    /* One output section, so the stacks cannot overlap the variables. */
    .bss variables_start (NOLOAD) : {
        bss_start = .;
        *(.bss .bss.*) *(COMMON)
        bss_end = .;
        *(.stack)
        . = ALIGN(16);
        program_end = .;
    }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors found: the start-up does not run them")
ASSERT(program_end <= 0x10000, "program, variables and stacks do not fit one 64 KB segment")
