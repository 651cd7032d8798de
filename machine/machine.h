// The host edition's PC: the interface the host platform layers (dos/host/,
// gf1/platform/host/) and the launcher use. One machine exists at a time;
// tests build a fresh one with machine::install.
//
// Emulated time advances only in delay(), idle() and a small cost per port
// access; while it advances the machine renders the card's output, fires the
// card's timers and DMA and raises interrupt lines. Interrupt requests are
// taken only inside these calls (port access, set_interrupt_flag(true),
// delay, idle), never in the middle of system code.
#pragma once

#include <cstdint>
#include <vector>

namespace machine {

// ------------------------------------------------------------ set-up
// The card's jumpers and the PC around it; the launcher's defaults.
struct Config {
    bool card_present = true;
    uint16_t card_port = 0x220;
    uint8_t card_dma1 = 1, card_dma2 = 1, card_irq1 = 11, card_irq2 = 7;
    uint16_t card_dram_kb = 1024;  // 256, 512, 768 or 1024
    bool ems_present = true;
    uint16_t ems_pages = 512;      // 16 KB pages, frame at E000h
};

// Replaces the current machine by a fresh one (memory cleared, vectors at
// their defaults, controllers reset, card powered up).
void install(const Config& config);
const Config& config();

// ------------------------------------------------------------ port trace (for tests)
struct PortAccess {
    bool write;
    uint16_t port;
    uint16_t value;
    uint8_t width;  // 8 or 16
    bool operator==(const PortAccess&) const = default;
};
void trace_start();  // clears the record and starts recording
void trace_stop();
const std::vector<PortAccess>& trace();

// ------------------------------------------------------------ card inspection (for tests)
// The card's memory (its fitted size), read or written directly.
uint8_t* card_memory();
uint32_t card_memory_size();

// ------------------------------------------------------------ port bus
uint8_t port_in8(uint16_t port);
uint16_t port_in16(uint16_t port);
void port_out8(uint16_t port, uint8_t value);
void port_out16(uint16_t port, uint16_t value);

// ------------------------------------------------------------ CPU interrupt flag
bool interrupt_flag();
// Setting the flag delivers any pending interrupt request at once.
void set_interrupt_flag(bool enabled);

// ------------------------------------------------------------ conventional memory
constexpr uint32_t CONVENTIONAL_SIZE = 0x100000;  // 1 MB
uint8_t* conventional_memory();
// Physical address of a pointer into conventional memory.
uint32_t physical_address(const void* pointer);
// A region of conventional memory reserved for the caller (DMA bounce
// buffers, test buffers); returns its physical address.
uint32_t reserve_conventional(uint32_t bytes);

// ------------------------------------------------------------ time
// Emulated time since the machine was installed, in nanoseconds.
uint64_t now_ns();
// Advances emulated time by the given span (delivering interrupts).
void delay_us(uint32_t microseconds);
// One step of a busy wait: advances emulated time a little.
void idle();

}  // namespace machine
