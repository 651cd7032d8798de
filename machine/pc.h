// The machine's parts as one record, shared by the units of machine/.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/cleared_memory.h"
#include "machine/dma8237.h"
#include "machine/ems_manager.h"
#include "machine/gf1_card.h"
#include "machine/machine.h"
#include "machine/pic8259.h"

namespace machine {

constexpr uint16_t BIOS_SEGMENT = 0xF000;
constexpr uint8_t IRQ9_VECTOR = 0x71;

// The BIOS's entry at line 9: passes the interrupt on to the IRQ 2 vector.
void bios_irq9_entry();
// reserve_conventional hands out memory from 64 KB up to 640 KB; below lie
// the vector table, the BIOS data and the expanded-memory manager.
constexpr uint32_t RESERVE_START = 0x10000;
constexpr uint32_t RESERVE_END = 0xA0000;

struct Pc {
    Config config;

    // Clock.
    uint64_t now_ns = 0;
    uint64_t devices_ns = 0;  // the devices have run up to here
    // Before this the devices do nothing but let time pass (no frame, timer
    // or DMA unit is due). Worked out whenever the devices have run; it holds
    // until an access changes a device (see port_bus.cpp).
    uint64_t quiet_until_ns = 0;
    // Whether a transfer into card memory runs in that time: its bytes
    // then move as the clock passes (pass_quiet_time).
    bool quiet_transfer = false;
    // The card's frames due by devices_ns that are not yet rendered wait
    // while they would sound the same later: up to the first frame in which
    // a voice sets an interrupt flag, and at most a block (see clock.cpp).
    // The limit is a count on the card's frame clock and its time; worked
    // out again after each render and each change to the card's voices.
    bool wait_limit_known = false;
    uint64_t wait_limit_frames = 0;
    uint64_t wait_limit_ns = 0;
    // Whether a voice reads card memory, worked out with the wait limit: a
    // transfer into card memory holds the frames back only then.
    bool voices_read_memory = false;

    // CPU.
    bool interrupt_flag = true;
    int entry_depth = 0;
    Vector vectors[256];
    Registers* software_registers = nullptr;

    // Memory.
    ClearedMemory conventional{CONVENTIONAL_SIZE};
    uint32_t reserve_next = 0;

    // Port trace.
    bool tracing = false;
    std::vector<PortAccess> trace;

    // Devices.
    InterruptControllers pics;
    DmaControllers dma;
    Gf1Card card;
    EmsManager ems;
};

// The machine installed, or null before the first.
Pc* installed_pc();
extern Pc* installed_machine;
// Installs a machine with the default configuration.
Pc& install_default();
// The machine, installed with the defaults on first use. Inline: every port
// access asks for it.
inline Pc& pc()
{
    return installed_machine != nullptr ? *installed_machine : install_default();
}

// Runs the devices up to the current time, delivering interrupts at the
// instants they arise when the interrupt flag allows.
void run_devices();
// Advances the clock to `until_ns`, running the devices on the way.
void advance_to(uint64_t until_ns);
// True when the devices have run up to the CPU's time and stay quiet past
// `until_ns`: until then nothing happens but the clock moving (and the
// bytes of a transfer, see pass_quiet_time).
inline bool quiet_through(const Pc& m, uint64_t until_ns)
{
    return m.devices_ns == m.now_ns && until_ns < m.quiet_until_ns;
}
// Lets the devices' clock reach `until_ns` inside the quiet time (before
// Pc::quiet_until_ns): only the bytes of a running transfer move.
// Inline: every plain access passes its bus time so.
inline void pass_quiet_time(Pc& m, uint64_t until_ns)
{
    m.devices_ns = until_ns;
    if (m.quiet_transfer)
        card_run_events(m.card, m.dma, m.conventional.data(), until_ns);
}
// Renders the card's frames that wait (see Pc::wait_limit_known), as they
// were due; the card calls it before an access changes what they sound like.
void render_waiting_frames();
// The same before card memory changes, but only while a voice reads it:
// silent and still voices sound the same whatever it holds.
void render_frames_reading_memory();
// Takes a pending interrupt request if the flag is set.
void deliver_interrupts();
// Hands the card's newest edge (if any) to the interrupt controllers.
void route_card_interrupt();

// Audio output: frames rendered at `rate` Hz to the sink's buffer.
void audio_push(const int16_t* frames, uint32_t count, uint32_t rate);
void audio_pace(uint64_t emulated_ns);

// The hook of set_platform_call_hook, run at each platform call. Atomic
// (and lock-free) so that a signal handler may set it.
extern std::atomic<PlatformCallHook> platform_call_hook;
static_assert(std::atomic<PlatformCallHook>::is_always_lock_free);
inline void at_platform_call()
{
    if (PlatformCallHook hook = platform_call_hook.load(std::memory_order_relaxed))
        hook();
}

}  // namespace machine
