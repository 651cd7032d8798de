// PC platform services of the GF1 layer: the only code that touches I/O
// ports, the processor's interrupt flag, interrupt vectors, and through the
// ports the 8259 interrupt controllers and the 8237 DMA controllers.
//
// The layer's logic is written against these operations alone. The host
// edition implements them over the PC model (gf1/platform/host/); the DOS
// edition over IN/OUT, PUSHF/CLI/POPF and int 21h.
#pragma once

#include <cstdint>

#include "dos/dos.h"

// ---------------------------------------------------------------- ports

// One bus access each, in program order.
uint8_t platform_in8(uint16_t port);
void platform_out8(uint16_t port, uint8_t value);
// One 16-bit access: the low byte goes to the port, the high byte to port + 1.
uint16_t platform_in16(uint16_t port);
void platform_out16(uint16_t port, uint16_t value);

// ---------------------------------------------------------------- interrupt flag

// The interrupt state as it was before a disable: non-zero when enabled.
typedef uint16_t PlatformInterruptState;

// Saves the interrupt state and disables interrupts (PUSHF, CLI).
PlatformInterruptState platform_disable_interrupts();
// Puts a saved state back (POPF). Stretches nest: an inner restore leaves
// interrupts disabled when the outer stretch had disabled them.
void platform_restore_interrupts(PlatformInterruptState state);
// Enables interrupts (STI); only between a disable and its restore.
void platform_enable_interrupts();

// Interrupts disabled for the lifetime of the object, the caller's state
// restored at its end.
struct PlatformInterruptsOff {
    PlatformInterruptState saved;
    PlatformInterruptsOff() : saved(platform_disable_interrupts()) {}
    ~PlatformInterruptsOff() { platform_restore_interrupts(saved); }
    PlatformInterruptsOff(const PlatformInterruptsOff&) = delete;
    PlatformInterruptsOff& operator=(const PlatformInterruptsOff&) = delete;
};

// ---------------------------------------------------------------- vectors and entries

// The vector installed for an interrupt number (DOS service 35h).
DosVector platform_get_vector(uint8_t number);
// Installs a vector (DOS service 25h).
void platform_set_vector(uint8_t number, DosVector vector);

// The vector that reaches an interrupt service. A service is a plain
// function; the platform gives it the entry it needs: the DOS edition an
// entry stub that saves the registers, loads the data segment, calls the
// service and returns with IRET; the host the function itself, which the
// PC model calls with interrupts disabled as its IRET-style dispatch does.
DosVector platform_interrupt_vector(DosInterruptEntry service);

// ---------------------------------------------------------------- DMA buffers

// The 20-bit physical address through which the 8237 reads the bytes of a
// host buffer that is about to be sent to a device.
uint32_t platform_physical_address(const void* buffer, uint32_t byte_count);

// ---------------------------------------------------------------- waiting

// One step of a busy wait.
void platform_idle();

// A count that moves on PLATFORM_TICKS_PER_10_SECONDS times in ten seconds
// (the BIOS timer tick). It may jump back (the BIOS count restarts at
// midnight), so time limits count its changes rather than subtract values.
uint32_t platform_ticks();
constexpr uint16_t PLATFORM_TICKS_PER_10_SECONDS = 182;
