// The PC platform services of the host edition, over the PC model.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gf1/platform/platform.h"
#include "machine/machine.h"

uint8_t platform_in8(uint16_t port)
{
    return machine::port_in8(port);
}

void platform_out8(uint16_t port, uint8_t value)
{
    machine::port_out8(port, value);
}

uint16_t platform_in16(uint16_t port)
{
    return machine::port_in16(port);
}

void platform_out16(uint16_t port, uint16_t value)
{
    machine::port_out16(port, value);
}

PlatformInterruptState platform_disable_interrupts()
{
    bool was_enabled = machine::interrupt_flag();
    machine::set_interrupt_flag(false);
    return was_enabled ? 1 : 0;
}

void platform_restore_interrupts(PlatformInterruptState state)
{
    machine::set_interrupt_flag(state != 0);
}

void platform_enable_interrupts()
{
    machine::set_interrupt_flag(true);
}

// The model's dispatch already behaves as the DOS entry stub does (flag
// cleared on entry, restored on return), so the service itself is the entry.
DosVector platform_interrupt_vector(DosInterruptEntry service)
{
    return DosVector{service, 0};
}

void platform_idle()
{
    machine::idle();
}

// The BIOS tick: 1193182 / 65536 Hz.
uint32_t platform_ticks()
{
    constexpr uint64_t PIT_HZ = 1193182;
    constexpr uint64_t PIT_DIVISOR = 65536;
    uint64_t microseconds = machine::now_ns() / 1000;
    return uint32_t(microseconds * PIT_HZ / (PIT_DIVISOR * 1000000));
}

// ---------------------------------------------------------------- DMA buffers
//
// The 8237 model reads conventional memory. A buffer inside it maps straight
// to its offset. Any other buffer (the GUS driver uploads from a buffer on
// its stack, which on the host is ordinary process memory) is copied into a
// bounce region of conventional memory, whose address is returned, so the
// model reads the same bytes. This serves host-to-card transfers only: the
// caller does not say when a card-to-host transfer has ended, so nothing
// could copy its bytes back; such a transfer must use a buffer in
// conventional memory.

namespace {

constexpr uint32_t BOUNCE_CAPACITY = 0x10000;  // the largest 8237 transfer
// A mark at the start of the region tells whether it still belongs to the
// machine it was reserved in: a new machine starts with cleared memory.
constexpr char BOUNCE_MARK[16] = "gf1 dma bounce";
constexpr uint32_t BOUNCE_HEADER = sizeof BOUNCE_MARK;  // keeps the data 16-byte aligned

uint32_t bounce_address;  // physical address of the region, 0 = none yet

bool bounce_region_is_current()
{
    if (bounce_address == 0)
        return false;
    const uint8_t* memory = machine::conventional_memory();
    return std::memcmp(memory + bounce_address, BOUNCE_MARK, BOUNCE_HEADER) == 0;
}

uint32_t bounce_data_address()
{
    if (!bounce_region_is_current()) {
        bounce_address = machine::reserve_conventional(BOUNCE_HEADER + BOUNCE_CAPACITY);
        if (bounce_address == 0) {
            std::fputs("plinkar: no conventional memory left for the DMA bounce buffer\n", stderr);
            std::abort();
        }
        std::memcpy(machine::conventional_memory() + bounce_address, BOUNCE_MARK, BOUNCE_HEADER);
    }
    return bounce_address + BOUNCE_HEADER;
}

}  // namespace

uint32_t platform_physical_address(const void* buffer, uint32_t byte_count)
{
    uint32_t physical = machine::physical_address(buffer);
    if (physical != machine::NOT_CONVENTIONAL)
        return physical;
    if (byte_count > BOUNCE_CAPACITY)
        byte_count = BOUNCE_CAPACITY;
    uint32_t address = bounce_data_address();
    std::memcpy(machine::conventional_memory() + address, buffer, byte_count);
    return address;
}
