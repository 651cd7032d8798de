// The DOS services the host edition answers from the PC model: the delay,
// the interrupt vectors, conventional memory reads and int 67h.
#include "dos/dos.h"
#include "machine/machine.h"

void dos_delay(uint16_t milliseconds)
{
    machine::delay_us(uint32_t(milliseconds) * 1000);
}

DosVector dos_get_vector(uint8_t number)
{
    machine::Vector vector = machine::get_vector(number);
    return DosVector{vector.entry, vector.segment};
}

void dos_set_vector(uint8_t number, DosVector vector)
{
    machine::set_vector(number, machine::Vector{vector.entry, vector.segment});
}

uint8_t dos_peek(uint16_t segment, uint16_t offset)
{
    return machine::peek(segment, offset);
}

void dos_int67(DosRegisters* regs)
{
    machine::Registers registers{regs->ax, regs->bx, regs->cx, regs->dx, regs->si, regs->di};
    machine::software_interrupt(0x67, registers);
    *regs = DosRegisters{registers.ax, registers.bx, registers.cx, registers.dx, registers.si, registers.di};
}
