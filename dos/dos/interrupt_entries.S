// Interrupt entry stubs: what a vector points at, for a plain C++ service.
//
// A hardware interrupt can arrive with any DS and on DOS's own small stack.
// Each entry saves every 32-bit register and DS/ES, loads DS and ES from the
// program's segment (CS), switches to the program's interrupt stack (unless
// an entry is already running on it), calls the service its slot holds with
// `calll`, switches back, restores and returns with IRET. The service runs
// with interrupts disabled, as the INT or the IRQ left them.
//
// dos_entry_services[n] holds the service of entry n (dos/dos/vectors.cpp
// hands the slots out).

    .code16

    .set DOS_ENTRY_COUNT, 8
    // The deepest service, the timer tick down to a voice's volume ramp or
    // the player's loop search, takes under 400 bytes by the compiler's
    // frame sizes (measured: 376 while playing sundance.mod); nested entries
    // stay on this stack too. Four times that leaves the player's rules
    // room to grow.
    .set INTERRUPT_STACK_BYTES, 1536

    .text
    .macro ENTRY number
    .globl dos_entry_\number
dos_entry_\number:
    pushal
    movl $\number, %eax
    jmp entry_common
    .endm

    ENTRY 0
    ENTRY 1
    ENTRY 2
    ENTRY 3
    ENTRY 4
    ENTRY 5
    ENTRY 6
    ENTRY 7

entry_common:
    pushw %ds
    pushw %es
    movw %cs, %bx
    movw %bx, %ds
    movw %bx, %es
    cld
    movw %ss, %dx
    movl %esp, %ecx
    cmpw $0, entry_depth
    jne 1f
    movw %bx, %ss
    movl $interrupt_stack_top, %esp
1:  incw entry_depth
    pushl %edx
    pushl %ecx
    calll *dos_entry_services(,%eax,4)
    popl %ecx
    popl %edx
    decw entry_depth
    movw %dx, %ss
    movl %ecx, %esp
    popw %es
    popw %ds
    popal
    iretw

    // The stubs' addresses, for the slots' vectors.
    .section .rodata
    .balign 4
    .globl dos_entry_stubs
dos_entry_stubs:
    .long dos_entry_0, dos_entry_1, dos_entry_2, dos_entry_3
    .long dos_entry_4, dos_entry_5, dos_entry_6, dos_entry_7

    .bss
    .balign 4
    .globl dos_entry_services
dos_entry_services:
    .space 4 * DOS_ENTRY_COUNT
entry_depth:
    .space 2

    .section .stack, "aw", @nobits
    .balign 16
    .globl interrupt_stack_bottom
interrupt_stack_bottom:
    .space INTERRUPT_STACK_BYTES
    .globl interrupt_stack_top
interrupt_stack_top:
