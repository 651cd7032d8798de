// Start-up of PLINKAR.COM, and the generic software interrupt call.
//
// DOS loads a .COM at offset 0x100 of one segment that it also puts into CS,
// DS, ES and SS; that segment begins with the program's PSP. The compiled
// system is 16-bit code with 32-bit operands and offsets (g++ -m16), so every
// pointer is a 32-bit offset from this segment, and the stack must stay
// below 64 KB (SP wraps at 16 bits).
//
// Memory. The segment holds the program, its variables and its stacks; the
// large variables (DOS_ABOVE_SEGMENT) lie right above it, and the heap runs
// from their end to the top of the block DOS gave the .COM (PSP offset 2).
// Both are reached through 32-bit offsets, which needs real mode:
//  - Real mode (SMSW: PE clear): the start-up switches to flat real mode. It
//    loads DS, ES, FS, GS and SS with a 4 GB data descriptor in protected mode
//    and returns to real mode at once; the segment caches keep the 4 GB limit
//    while the bases go back to real-mode values, so 32-bit offsets reach
//    every paragraph of the block on a real 386. DOSBox enforces no limits,
//    so the same holds there.
//  - Under a V86 monitor (EMM386, a Windows DOS box: PE set), the limits
//    cannot be changed and nothing past the 64 KB segment can be reached:
//    the program says "Not enough memory" and ends, as when the block is too
//    small.
// Built with PLINKAR_AS_UNDER_V86 (the test build PLINK64.COM), the start-up
// takes the second case even in real mode, so that case can be tried in
// DOSBox.
//
// The hand-written code is plain .code16 with explicit operand sizes: calls
// into the compiled code are `calll` and it returns with `retl`, as
// .code16gcc code expects.

    .code16

// ---------------------------------------------------------------- entry

    .section .startup, "ax"
    .globl start
start:
    // -m16 code uses 32-bit instructions: make sure this is a 386 first,
    // with 8086 instructions only. FLAGS bits 12-15 are stuck at 1 on an
    // 8086 and at 0 on a 286 in real mode.
    pushfw
    popw %ax
    movw %ax, %cx
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je no_386
    orw $0xF000, %cx
    pushw %cx
    popfw
    pushfw
    popw %ax
    testw $0xF000, %ax
    jz no_386
    andw $0x0FFF, %cx
    pushw %cx
    popfw

    // The block must hold the program, its variables and its stacks, and
    // the variables above the segment.
    movw 2, %ax                     // PSP: first segment behind the block
    movw %cs, %bx
    subw %bx, %ax
    cmpw $memory_paragraphs, %ax
    jb no_memory

    // Own stack, then cleared variables (the stack holds nothing yet).
    cli
    movl $main_stack_top, %esp
    sti
    cld
    movw $bss_start, %di
    movw $bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb

#ifdef PLINKAR_AS_UNDER_V86
    jmp no_memory                   // as under a V86 monitor
#else
    smsw %ax
    testb $1, %al
    jnz no_memory                   // V86: nothing past the segment
    call enter_flat_real_mode
    // The variables above the segment, cleared through ES's 4 GB limit.
    movl $above_segment_start, %edi
    movl $above_segment_end, %ecx
    subl %edi, %ecx
    xorb %al, %al
    addr32 rep stosb
#endif
    xorl %eax, %eax
    xorl %ebx, %ebx
    xorl %ecx, %ecx
    xorl %edx, %edx
    xorl %esi, %esi
    xorl %edi, %edi
    xorl %ebp, %ebp
    calll dos_start                 // never returns

no_386:
    movw $no_386_text, %dx
    jmp 1f
no_memory:
    movw $no_memory_text, %dx
1:  movb $0x09, %ah
    int $0x21
    movw $0x4CFF, %ax
    int $0x21

no_386_text:
    .ascii "Plinkar needs a 386 or better.\r\n$"
no_memory_text:
    .ascii "Not enough memory\r\n$"

#ifndef PLINKAR_AS_UNDER_V86
// Loads every data segment register with the 4 GB descriptor in protected
// mode and goes straight back to real mode with the program's segment.
enter_flat_real_mode:
    cli
    xorl %eax, %eax
    movw %cs, %ax
    shll $4, %eax
    addl $flat_gdt, %eax
    movl %eax, flat_gdt_pointer + 2
    lgdtl flat_gdt_pointer
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 2f
2:  movw $FLAT_DATA_SELECTOR, %bx
    movw %bx, %ds
    movw %bx, %es
    movw %bx, %fs
    movw %bx, %gs
    movw %bx, %ss
    andb $0xFE, %al
    movl %eax, %cr0
    jmp 3f
3:  movw %cs, %bx
    movw %bx, %ds
    movw %bx, %es
    movw %bx, %fs
    movw %bx, %gs
    movw %bx, %ss
    sti
    ret

    .set FLAT_DATA_SELECTOR, 8
    .balign 8
flat_gdt:
    .quad 0
    // base 0, limit 0xFFFFF pages (4 GB), present writable data, 16-bit
    // (B clear, so the stack stays a 16-bit SP stack)
    .word 0xFFFF, 0x0000
    .byte 0x00, 0x92, 0x8F, 0x00
flat_gdt_pointer:
    .word 15
    .long 0
#endif

// ---------------------------------------------------------------- software interrupts

// extern "C" void real_interrupt(uint32_t number, RealRegisters* regs)
// Loads EAX..EDI, DS and ES from regs, calls the handler in the vector table
// as INT does (flags pushed, interrupts off), and stores the registers, DS,
// ES and the flags it returns with back into regs. Main flow only.
    .text
    .globl real_interrupt
real_interrupt:
    pushl %ebp
    movl %esp, %ebp
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    movzbl 8(%ebp), %eax
    movl 12(%ebp), %esi
    movl %esi, real_registers
    xorw %bx, %bx
    movw %bx, %fs
    movl %fs:(,%eax,4), %eax
    movl %eax, real_vector
    movl 0(%esi), %eax
    movl 4(%esi), %ebx
    movl 8(%esi), %ecx
    movl 12(%esi), %edx
    movl 20(%esi), %edi
    movw 26(%esi), %es
    pushw 24(%esi)
    movl 16(%esi), %esi
    popw %ds
    pushfw
    cli
    lcallw *%cs:real_vector
    pushfw
    pushw %ds
    pushl %esi
    movw %cs, %si
    movw %si, %ds
    movl real_registers, %esi
    movl %eax, 0(%esi)
    movl %ebx, 4(%esi)
    movl %ecx, 8(%esi)
    movl %edx, 12(%esi)
    movl %edi, 20(%esi)
    popl %eax
    movl %eax, 16(%esi)
    popw %ax
    movw %ax, 24(%esi)
    movw %es, 26(%esi)
    popw %ax
    movw %ax, 28(%esi)
    popw %fs
    popw %es
    popw %ds
    popal
    popl %ebp
    retl

// ---------------------------------------------------------------- variables

    .data
    .balign 4
real_vector:
    .long 0
real_registers:
    .long 0

    // The main stack: the deepest use measured while loading and playing
    // is about 1.5 KB (the compiler's frame sizes along the deepest call
    // chain, the sample upload, agree), so 3 KB leaves room for the BIOS's
    // interrupts on top and keeps the segment's room for code.
    .section .stack, "aw", @nobits
    .balign 16
    .globl main_stack_bottom
main_stack_bottom:
    .space 3072
    .globl main_stack_top
main_stack_top:
