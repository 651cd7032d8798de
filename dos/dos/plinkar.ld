/* PLINKAR.COM: one segment, loaded by DOS at offset 0x100 behind the PSP.
   Linked as an ELF image, so that --gc-sections can leave out what nothing
   calls, then copied to the flat .COM (objcopy -O binary). The image holds
   code, constants and initialised data; the variables and the stacks follow
   it in the segment, and the heap follows them. */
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
    /* One output section, so the stacks cannot overlap the variables. */
    .bss (NOLOAD) : {
        bss_start = .;
        *(.bss .bss.*) *(COMMON)
        bss_end = .;
        *(.stack)
        . = ALIGN(16);
        program_end = .;
    }
    program_paragraphs = program_end / 16;
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors found: the start-up does not run them")
ASSERT(program_end <= 0x10000, "program, variables and stacks do not fit one 64 KB segment")
