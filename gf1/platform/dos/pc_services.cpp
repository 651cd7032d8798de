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

// ---------------------------------------------------------------- DMA buffers
//
// Addresses are real here: segment x 16 + offset, below 1 MB for every
// address of a .COM. A buffer that crosses a 64 KB physical page is copied
// into a bounce buffer that does not, when it fits: one transfer in place of
// the GF1 layer's two at the page end. In DOSBox a transfer takes about
// 0.7 ms however short, so 2000 uploads of the GUS driver's 512-byte chunk
// across a page took 25 BIOS ticks with the bounce and 51 without. Like the
// host's bounce region this serves host-to-card transfers only.

namespace {

constexpr uint16_t BOUNCE_CAPACITY = 512;  // the GUS driver's upload chunk
// Twice the capacity: a page boundary can fall into one half only.
// Aligned, so a 16-bit channel (which moves words at even addresses) can
// take either half.
DOS_ABOVE_SEGMENT alignas(16) uint8_t bounce[2 * BOUNCE_CAPACITY];

uint32_t linear_address(const void* pointer)
{
    return uint32_t(program_segment()) * 16 + uint32_t(reinterpret_cast<uintptr_t>(pointer));
}

bool crosses_page(uint32_t physical, uint32_t byte_count)
{
    return byte_count > 0 && (physical >> 16) != ((physical + byte_count - 1) >> 16);
}

}  // namespace

uint32_t platform_physical_address(const void* buffer, uint32_t byte_count)
{
    uint32_t physical = linear_address(buffer);
    if (!crosses_page(physical, byte_count) || byte_count > BOUNCE_CAPACITY)
        return physical;
    uint8_t* window = crosses_page(linear_address(bounce), BOUNCE_CAPACITY) ? bounce + BOUNCE_CAPACITY : bounce;
    __builtin_memcpy(window, buffer, byte_count);
    return linear_address(window);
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
