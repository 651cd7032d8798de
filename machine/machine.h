// The host edition's PC: the interface the host platform layers (dos/host/,
// gf1/platform/host/) and the host program (host/) use. One machine exists
// at a time; tests build a fresh one with machine::install.
//
// Emulated time advances only in delay(), idle() and a small cost per port
// access; while it advances the machine renders the card's output, fires the
// card's timers and DMA and raises interrupt lines. Interrupt requests are
// taken only inside these calls (port access, set_interrupt_flag(true),
// delay, idle), never in the middle of system code.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace machine {

// ------------------------------------------------------------ set-up
// The card's jumpers and the PC around it; the launcher's defaults.
struct Config {
    bool card_present = true;
    uint16_t card_port = 0x220;
    uint8_t card_dma1 = 1, card_dma2 = 1, card_irq1 = 11, card_irq2 = 7;
    uint16_t card_dram_kb = 1024;  // 256, 512, 768 or 1024
    // The DMA of DOSBox 0.74's card, as measured: every start begins at
    // register 0x42 again, and on a 16-bit channel that register holds the
    // plain byte address over 16, not its 16-bit form.
    bool card_dma_as_dosbox = false;
    bool ems_present = true;
    uint16_t ems_pages = 512;      // 16 KB pages, frame at E000h
    // Emulated time one port access takes (an ISA bus cycle is about a
    // microsecond). It also lets a poll loop that never calls idle() see
    // the machine move on. Tests that count exact instants may set 0.
    uint32_t port_access_ns = 1000;
};

// Replaces the current machine by a fresh one (memory cleared, vectors at
// their defaults, controllers reset, card powered up). The audio sink is
// kept (see set_audio_sink).
void install(const Config& config);
const Config& config();

// ------------------------------------------------------------ port trace (for tests)
struct PortAccess {
    bool write;
    uint16_t port;
    uint16_t value;
    uint8_t width;  // 8 or 16
    // The CPU's interrupt flag at the access. It is the access's context,
    // not part of it: equality leaves it out, tests look at it on its own.
    bool interrupts_enabled = false;
    bool operator==(const PortAccess& other) const
    {
        return write == other.write && port == other.port && value == other.value && width == other.width;
    }
};
void trace_start();  // clears the record and starts recording
void trace_stop();
const std::vector<PortAccess>& trace();

// ------------------------------------------------------------ card inspection (for tests)
// The card's memory (its fitted size), read or written directly.
uint8_t* card_memory();
uint32_t card_memory_size();
// Voices the chip runs now (register 0x0E) and its output rate in Hz.
uint8_t card_active_voices();
uint32_t card_output_rate();

// ------------------------------------------------------------ port bus
uint8_t port_in8(uint16_t port);
uint16_t port_in16(uint16_t port);
void port_out8(uint16_t port, uint8_t value);
void port_out16(uint16_t port, uint16_t value);

// ------------------------------------------------------------ CPU interrupt flag
bool interrupt_flag();
// Setting the flag delivers any pending interrupt request at once.
void set_interrupt_flag(bool enabled);

// ------------------------------------------------------------ vectors
// An interrupt entry: called with the interrupt flag cleared, which is put
// back as it was when the entry returns (as IRET does).
typedef void (*Entry)();
struct Vector {
    Entry entry;
    uint16_t segment;
    bool operator==(const Vector&) const = default;
};
// Every vector starts at a do-nothing entry in the BIOS segment F000h
// (vector 71h at the BIOS's pass-on of line 9 to the IRQ 2 vector 0Ah,
// vector 67h at the expanded-memory manager when there is one).
Vector get_vector(uint8_t number);
void set_vector(uint8_t number, Vector vector);
// The do-nothing entry the vectors start at.
void default_entry();

// A software interrupt (INT n): the registers are the entry's to read and
// answer in; it runs with the interrupt flag cleared.
struct Registers {
    uint16_t ax, bx, cx, dx, si, di;
};
void software_interrupt(uint8_t number, Registers& registers);
// The registers of the software interrupt being served (for entries).
Registers& interrupt_registers();

// ------------------------------------------------------------ conventional memory
constexpr uint32_t CONVENTIONAL_SIZE = 0x100000;  // 1 MB
uint8_t* conventional_memory();
// Physical address of a pointer into conventional memory; NOT_CONVENTIONAL
// for a pointer outside it.
constexpr uint32_t NOT_CONVENTIONAL = 0xFFFFFFFF;
uint32_t physical_address(const void* pointer);
// A region of conventional memory reserved for the caller (DMA bounce
// buffers, test buffers), 16-byte aligned, from 64 KB up to 640 KB; returns
// its physical address, or 0 when the region does not fit.
uint32_t reserve_conventional(uint32_t bytes);
// Byte at segment:offset (real-mode addressing, wrapping at 1 MB).
uint8_t peek(uint16_t segment, uint16_t offset);

// ------------------------------------------------------------ time
// Emulated time since the machine was installed, in nanoseconds.
uint64_t now_ns();
// Advances emulated time by the given span (delivering interrupts).
void delay_us(uint32_t microseconds);
// One step of a busy wait: advances emulated time a little (IDLE_STEP_NS).
void idle();
constexpr uint32_t IDLE_STEP_NS = 10000;

// ------------------------------------------------------------ audio output
// Where the card's line output goes. The machine hands the sink the frames
// it renders, in blocks, with the card's output rate at that moment.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Interleaved 16-bit stereo frames at `rate` Hz.
    virtual void write(const int16_t* frames, uint32_t count, uint32_t rate) = 0;
    // Called after a block; emulated time now stands at emulated_ns. A
    // real-time sink waits here until the wall clock has caught up.
    virtual void pace(uint64_t emulated_ns) { (void)emulated_ns; }
    // Writes out what is held back and closes the output. Called once.
    virtual void finish() {}
    // The listener has paused the song (true) or goes on (false): emulated
    // time stands still meanwhile. A device stops playing where it is and
    // goes on from there.
    virtual void hold(bool held) { (void)held; }
};
// Takes over the sink (null: no output at all). The sink outlives
// install(); finish_audio() finalises it.
void set_audio_sink(std::unique_ptr<AudioSink> sink);
AudioSink* audio_sink();
// Hands the frames rendered so far to the sink and finishes it; safe to
// call more than once (at exit, on termination).
void finish_audio();
// Tells the sink of a pause (see AudioSink::hold).
void hold_audio(bool held);
// Hands the sink every frame due up to now that still waits to be rendered,
// so that what the host tells the sink next (a cut, another file) falls at
// this instant. The frames are the same whenever they are rendered.
void flush_audio();

// ------------------------------------------------------------ platform calls
// Called first thing at every platform call (a port access, a delay, an
// idle step): the points where the main flow could be interrupted. The host
// program ends the run there when a termination signal has come (see
// host/termination.h). It outlives install(); null: nothing is called.
// Safe to set from a signal handler: the host sets it only once a signal
// has come, so the platform calls of a render test one pointer and call
// nothing.
typedef void (*PlatformCallHook)();
void set_platform_call_hook(PlatformCallHook hook);

}  // namespace machine
