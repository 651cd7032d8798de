// The software interrupt call's helpers and far memory access.
#include "dos/dos/real_mode.h"

uint16_t program_segment()
{
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

FarAddress far_address(const void* pointer)
{
    // All but the last four bits go into the segment: segment 0x1234 and pointer 0x12345 add up to
    // 0x24685, giving 2468:0005. An offset of at most 15 leaves almost 64 KB before it wraps.
    uint32_t linear = uint32_t(program_segment()) * 16 + uint32_t(reinterpret_cast<uintptr_t>(pointer));
    return FarAddress{uint16_t(linear >> 4), uint16_t(linear & 0x0F)};
}

RealRegisters dos_registers(uint8_t function)
{
    RealRegisters regs{};
    // The function goes into AH and AL stays 0, so callers can OR a byte argument into it.
    regs.eax = uint32_t(function) << 8;
    regs.ds = program_segment();
    regs.es = regs.ds;
    return regs;
}

bool dos_call(RealRegisters& regs)
{
    real_interrupt(0x21, &regs);
    return (regs.flags & FLAG_CARRY) == 0;
}

uint8_t far_read8(uint16_t segment, uint16_t offset)
{
    uint8_t value;
    asm volatile("pushw %%fs\n\t"
                 "movw %w1, %%fs\n\t"
                 "movb %%fs:(%w2), %0\n\t"
                 "popw %%fs"
                 : "=q"(value)
                 : "r"(segment), "b"(offset));
    return value;
}

uint16_t far_read16(uint16_t segment, uint16_t offset)
{
    // Two byte reads, low byte first; at offset 0xFFFF the second wraps to 0.
    return uint16_t(far_read8(segment, offset) | far_read8(segment, uint16_t(offset + 1)) << 8);
}

// With interrupts off, so that a value an interrupt updates (the BIOS tick)
// is read whole.
uint32_t far_read32(uint16_t segment, uint16_t offset)
{
    uint32_t value;
    // popfw brings back the caller's interrupt flag, where a plain sti would turn interrupts on
    // even if they were off.
    asm volatile("pushfw\n\t"
                 "cli\n\t"
                 "pushw %%fs\n\t"
                 "movw %w1, %%fs\n\t"
                 "movl %%fs:(%w2), %0\n\t"
                 "popw %%fs\n\t"
                 "popfw"
                 : "=r"(value)
                 : "r"(segment), "b"(offset));
    return value;
}
