// What the DOS edition's services share: the software interrupt call, far
// memory access, the program's segment and the interrupt entry slots.
#pragma once

#include <cstdint>

#include "dos/dos.h"

// The registers of a software interrupt, as real_interrupt loads and stores
// them. The layout is fixed by startup.S.
struct RealRegisters {
    uint32_t eax, ebx, ecx, edx, esi, edi;
    uint16_t ds, es;
    uint16_t flags;
};
static_assert(sizeof(RealRegisters) == 30 || sizeof(RealRegisters) == 32);

constexpr uint16_t FLAG_CARRY = 0x0001;
constexpr uint16_t FLAG_ZERO = 0x0040;

// Written by hand in startup.S, which takes its arguments from the stack.
extern "C" __attribute__((regparm(0))) void real_interrupt(uint32_t number, RealRegisters* regs);

// The program's segment (CS = DS = ES = SS, the PSP's).
uint16_t program_segment();

// The segment:offset through which DOS reaches a program address: offsets
// of a flat heap block lie beyond 64 KB, so the segment moves instead.
struct FarAddress {
    uint16_t segment;
    uint16_t offset;
};
FarAddress far_address(const void* pointer);

// DOS function AH of int 21h, with DS = the program's segment unless regs
// say otherwise; false when DOS reports an error (carry set).
bool dos_call(RealRegisters& regs);
RealRegisters dos_registers(uint8_t function);

uint8_t far_read8(uint16_t segment, uint16_t offset);
uint16_t far_read16(uint16_t segment, uint16_t offset);
uint32_t far_read32(uint16_t segment, uint16_t offset);

// A vector that reaches service through one of the entry stubs; the same
// service always gets the same stub. {nullptr, 0} when every stub is taken.
DosVector dos_entry_vector(DosInterruptEntry service);

// Puts back every vector the program changed (at exit).
void dos_restore_vectors();

// The program's own path from behind its environment, into target; target
// stays as it was when DOS gives none.
void dos_program_path(char* target, uint16_t capacity);
