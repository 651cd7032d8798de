// The PC platform services of the DOS edition: IN/OUT, PUSHF/CLI/POPF, the
// interrupt entry stubs, real physical addresses and the BIOS tick.
#include "gf1/platform/platform.h"

#include "dos/dos/bios_ticks.h"
#include "dos/dos/real_mode.h"

namespace {
constexpr uint16_t FLAG_INTERRUPTS = 0x0200;
}

uint8_t platform_in8(uint16_t port)
{
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void platform_out8(uint16_t port, uint8_t value)
{
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

uint16_t platform_in16(uint16_t port)
{
    uint16_t value;
    asm volatile("inw %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void platform_out16(uint16_t port, uint16_t value)
{
    asm volatile("outw %0, %w1" : : "a"(value), "Nd"(port));
}

PlatformInterruptState platform_disable_interrupts()
{
    uint16_t flags;
    asm volatile("pushfw\n\t"
                 "cli\n\t"
                 "popw %0"
                 : "=r"(flags)
                 :
                 : "memory");
    return flags & FLAG_INTERRUPTS;
}

void platform_restore_interrupts(PlatformInterruptState state)
{
    if (state != 0)
        asm volatile("sti" : : : "memory");
    else
        asm volatile("cli" : : : "memory");
}

void platform_enable_interrupts()
{
    asm volatile("sti" : : : "memory");
}

DosVector platform_interrupt_vector(DosInterruptEntry service)
{
    return dos_entry_vector(service);
}

// Addresses are real here: segment x 16 + offset. A buffer the 8237 reads
// must lie below 1 MB, which every address of a .COM does.
uint32_t platform_physical_address(const void* buffer, uint32_t)
{
    return uint32_t(program_segment()) * 16 + uint32_t(reinterpret_cast<uintptr_t>(buffer));
}

// A pause without HLT: HLT would wait for the next interrupt, which a
// masked or missing card never sends.
void platform_idle()
{
    asm volatile("rep; nop" : : : "memory");
}

uint32_t platform_ticks()
{
    return bios_ticks();
}
