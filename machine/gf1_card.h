// The Gravis UltraSound's GF1 chip and its board: ports, registers, card
// memory, voices with their volume ramps, the two timers, DMA into card
// memory, and the IRQ and DMA latches.
//
// The card is a plain record; the functions below are its ports and its
// clock. Times are emulated nanoseconds.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/cleared_memory.h"

namespace machine {

struct DmaControllers;

constexpr uint32_t CARD_MEMORY_MAX = 0x100000;  // 1 MB
constexpr uint32_t CARD_MEMORY_GUARD = 4;       // zero bytes behind it, for the voices' fetches
constexpr uint32_t CARD_CLOCK_HZ = 617400;      // output rate times active voices
constexpr uint8_t CARD_VOICES_MAX = 32;
constexpr uint8_t CARD_VOICES_MIN = 14;

// Voice control (register 0x00 / 0x80) and volume control (0x0D / 0x8D).
constexpr uint8_t VC_STOPPED = 0x01;
constexpr uint8_t VC_STOP = 0x02;
constexpr uint8_t VC_16BIT = 0x04;
constexpr uint8_t VC_LOOP = 0x08;
constexpr uint8_t VC_BIDIR = 0x10;
constexpr uint8_t VC_IRQ = 0x20;
constexpr uint8_t VC_BACKWARD = 0x40;
constexpr uint8_t VC_IRQ_PENDING = 0x80;
constexpr uint8_t RC_ROLLOVER = 0x04;  // in the volume control: a voice setting

// IRQ status (base+0x006).
constexpr uint8_t IRQ_TIMER1 = 0x04;
constexpr uint8_t IRQ_TIMER2 = 0x08;
constexpr uint8_t IRQ_WAVE = 0x20;
constexpr uint8_t IRQ_RAMP = 0x40;
constexpr uint8_t IRQ_DMA = 0x80;

// Reset register (0x4C).
constexpr uint8_t RESET_RUN = 0x01;
constexpr uint8_t RESET_DAC = 0x02;
constexpr uint8_t RESET_IRQ = 0x04;

// Mix control (base+0x000).
constexpr uint8_t MIX_LINE_OUT_OFF = 0x02;
constexpr uint8_t MIX_LATCHES = 0x08;
constexpr uint8_t MIX_SELECT_IRQ_LATCH = 0x40;

// The whole mix is scaled once by this factor: one voice at full volume
// hard to one side would reach full scale, so the four voices of a module
// at the default master volume (two to a side) stay inside 16 bits on
// ordinary material.
constexpr float CARD_MIX_HEADROOM = 0.5f;

// Positions are 20-bit addresses with a 9-bit fraction: (address << 9) | fraction.
constexpr uint32_t POSITION_FRACTION_BITS = 9;
constexpr uint32_t POSITION_MASK = (1u << 29) - 1;

struct Gf1Voice {
    uint8_t control = VC_STOPPED | VC_STOP;
    uint8_t volume_control = VC_STOPPED | VC_STOP;
    uint16_t frequency = 0x0400;
    uint32_t position = 0;  // 20.9 fixed point, in the voice's address form
    uint16_t start_high = 0, start_low = 0, end_high = 0, end_low = 0;
    uint16_t volume = 0;    // 12 bits
    uint8_t ramp_rate = 0, ramp_low = 0, ramp_high = 0;
    uint8_t balance = 7;
    uint16_t ramp_phase = 0;  // frames since the last ramp update
    bool wave_pending = false;
    bool ramp_pending = false;
    bool operator==(const Gf1Voice&) const = default;
};

struct Gf1Card {
    bool present = false;
    uint16_t base = 0x220;
    uint32_t memory_size = 0;
    ClearedMemory memory;  // CARD_MEMORY_MAX + guard bytes; unfitted part reads 0 in voices

    // Board.
    uint8_t mix_control = 0x03;
    uint8_t irq_latch = 0, dma_latch = 0;
    uint8_t register_control = 0;

    // Register protocol.
    uint8_t voice_select = 0;
    uint8_t register_select = 0;
    uint8_t data_low = 0;  // low byte written at base+0x104, for an 8-bit pair

    // Global registers.
    uint8_t reset = 0;
    uint8_t active_voices = CARD_VOICES_MIN;
    uint32_t dram_address = 0;

    // Timers.
    uint8_t timer_control = 0;  // register 0x45
    uint8_t timer_count[2] = {0, 0};  // registers 0x46, 0x47 (256 - count)
    uint8_t adlib_select = 0;   // last value at base+0x008
    bool timer_running[2] = {false, false};
    bool timer_expired[2] = {false, false};
    uint64_t timer_due_ns[2] = {0, 0};
    uint8_t irq_status = 0;  // timer and DMA causes; voice causes come from the voices

    // DMA into card memory.
    uint8_t dma_control = 0;  // register 0x41
    uint16_t dma_start = 0;   // register 0x42
    bool dma_start_written = false;  // since the last start
    bool dma_as_dosbox = false;      // Config::card_dma_as_dosbox
    uint32_t dma_address = 0; // card byte address of the next byte
    bool dma_terminal_count = false;
    uint64_t dma_next_unit_ns = 0;  // when the next unit may move
    uint8_t sampling_control = 0;   // register 0x49

    Gf1Voice voices[CARD_VOICES_MAX];
    uint8_t irq_source_voice = 0;  // the voice register 0x8F reported last

    // Which voices have their wavetable or ramp IRQ pending (bit n = voice n),
    // kept up to date wherever a voice's pending flags change, so the IRQ
    // status needs no scan of the voices.
    uint32_t wave_pending_voices = 0;
    uint32_t ramp_pending_voices = 0;

    // Interrupt causes visible at the line at the last check, for edge detection.
    uint8_t visible_causes = 0;

    // Frame clock: frames rendered since frame_origin_ns at the current voice
    // count, and when the next one is due (card_frame_time of that count).
    uint64_t frame_origin_ns = 0;
    uint64_t frames_since_origin = 0;
    uint64_t next_frame_ns = 0;

    // Frames due but not yet rendered wait while nothing changes what they
    // sound like (see clock.cpp). Before a port access changes that (a voice
    // register written with a value that sounds different, a voice register
    // read whose value the waiting frames would move on, the reset, the
    // voice count, the mix control) the card calls this to have them
    // rendered with the state they were due in; null renders nothing (a
    // card on its own). Before it changes a byte of card memory it calls the
    // second, which renders them only while a voice reads memory.
    void (*render_waiting_frames)() = nullptr;
    void (*render_frames_reading_memory)() = nullptr;
};

constexpr uint64_t NS_PER_SECOND = 1000000000;
// Timer units: timer 1 counts 80 us, timer 2 320 us.
constexpr uint64_t TIMER_UNIT_NS[2] = {80000, 320000};
// Per timer: its enable bit in register 0x45 (it raises its interrupt only
// while that is set) and its cause in the IRQ status.
constexpr uint8_t TIMER_ENABLE_BIT[2] = {0x04, 0x08};
constexpr uint8_t TIMER_IRQ_CAUSE[2] = {IRQ_TIMER1, IRQ_TIMER2};

// A timer's period: its count register holds 256 - count, and 0 counts 256.
inline uint64_t card_timer_period_ns(const Gf1Card& card, int timer)
{
    return (256 - uint32_t(card.timer_count[timer])) * TIMER_UNIT_NS[timer];
}
// One DMA unit (byte or word) moves per microsecond, about ISA speed.
constexpr uint64_t DMA_UNIT_NS = 1000;

void card_power_up(Gf1Card& card, bool present, uint16_t base, uint16_t dram_kb, uint64_t now_ns);

// What a port access was to the card. A plain access changes nothing the
// devices' timing or the interrupt lines depend on, so the PC need not run
// them after it (see port_bus.cpp): the voice and register selects, the
// data byte held for the next 16-bit register, card memory bytes and the
// memory address, the IRQ status and timer flags read, and the voice
// registers written or read. A voice's registers decide the frames still
// to come, which are rendered later as they would be anyway, and its
// pending interrupt flags are set only by rendering and cleared only by
// register 0x8F and the reset. Most of what the GF1 layer does during play
// is of this kind (its register delay alone reads card memory seven times).
enum class CardAccess : uint8_t { not_card, plain, eventful };

// Port offsets from the base.
enum : uint16_t {
    PORT_MIX_CONTROL = 0x000,
    PORT_IRQ_STATUS = 0x006,
    PORT_TIMER_CONTROL = 0x008,
    PORT_TIMER_DATA = 0x009,
    PORT_LATCH = 0x00B,
    PORT_REGISTER_CONTROL = 0x00F,
    PORT_MIDI_CONTROL = 0x100,
    PORT_MIDI_DATA = 0x101,
    PORT_VOICE_SELECT = 0x102,
    PORT_REGISTER_SELECT = 0x103,
    PORT_DATA_LOW = 0x104,
    PORT_DATA_HIGH = 0x105,
    PORT_DRAM = 0x107,
    CARD_PORTS_END = 0x110,
};

// Whether a port is the card's, and its offset from the base.
inline bool card_port_offset(const Gf1Card& card, uint16_t port, uint16_t& offset)
{
    offset = uint16_t(port - card.base);
    return card.present && port >= card.base && offset < CARD_PORTS_END;
}

// The byte at the memory address; past the fitted memory the bus floats.
inline uint32_t card_memory_index(const Gf1Card& card)
{
    return card.dram_address & 0xFFFFF;
}

inline uint8_t card_read_memory_port(const Gf1Card& card)
{
    uint32_t index = card_memory_index(card);
    return index < card.memory_size ? card.memory[index] : 0xFF;
}

// Port access at the card, by the offset of one of its ports other than
// the latches (see card_write_latch).
CardAccess card_write_port(Gf1Card& card, uint16_t offset, uint8_t value, uint64_t now_ns);
CardAccess card_read_port(Gf1Card& card, uint16_t offset, uint8_t& value, uint64_t now_ns);

// The accesses that only set or read one of the card's latches: the two
// selects and the data byte held for a 16-bit register, written, and the
// card memory byte read (the GF1 layer's register delay reads it seven
// times). Most accesses during play are of this kind; they are plain, and
// the PC takes them in a few instructions while the devices are quiet.
// False, and nothing done, for any other access.
inline bool card_write_latch(Gf1Card& card, uint16_t port, uint8_t value)
{
    if (!card.present)
        return false;
    // In 32 bits a port below the base gives no offset of the card's.
    switch (uint32_t(port) - card.base) {
    case PORT_VOICE_SELECT: card.voice_select = value; return true;
    case PORT_REGISTER_SELECT: card.register_select = value; return true;
    case PORT_DATA_LOW: card.data_low = value; return true;
    default: return false;
    }
}

inline bool card_read_latch(const Gf1Card& card, uint16_t port, uint8_t& value)
{
    if (!card.present || port != card.base + PORT_DRAM)
        return false;
    value = card_read_memory_port(card);
    return true;
}

// A voice register written through the data port (8-bit at 0x105, or a
// 16-bit write at 0x104), as card_write8 and card_write16 would take it:
// plain, and after the latches the commonest access; or the card memory,
// its address registers written through the data port or a byte at the
// memory port (8-bit), the start-up's memory probe and writes. False, and
// nothing done, for any other access.
bool card_write_plain_data(Gf1Card& card, uint16_t port, uint16_t value, bool word);
// The same for a voice register read (0x80..0x8E), as card_read8 (at 0x105)
// or card_read16 would give it.
bool card_read_voice_data(Gf1Card& card, uint16_t port, bool word, uint64_t now_ns, uint16_t& value);

// Port access at the card. The latches (above) are taken inline; the
// other ports go to card_write_port and card_read_port.
inline CardAccess card_write8(Gf1Card& card, uint16_t port, uint8_t value, uint64_t now_ns)
{
    if (card_write_latch(card, port, value))
        return CardAccess::plain;
    uint16_t offset;
    if (!card_port_offset(card, port, offset))
        return CardAccess::not_card;
    return card_write_port(card, offset, value, now_ns);
}

inline CardAccess card_read8(Gf1Card& card, uint16_t port, uint8_t& value, uint64_t now_ns)
{
    if (card_read_latch(card, port, value))
        return CardAccess::plain;
    uint16_t offset;
    if (!card_port_offset(card, port, offset))
        return CardAccess::not_card;
    return card_read_port(card, offset, value, now_ns);
}

CardAccess card_write16(Gf1Card& card, uint16_t port, uint16_t value, uint64_t now_ns);
CardAccess card_read16(Gf1Card& card, uint16_t port, uint16_t& value, uint64_t now_ns);

// The output rate for the active voice count, in Hz (617400 / voices).
uint32_t card_rate(const Gf1Card& card);
// Emulated time of a frame count since the frame origin.
uint64_t card_frame_time(const Gf1Card& card, uint64_t frames);
// Frames due since the origin up to and including `until_ns` (the frame
// count whose time is the last at or before it, plus one).
uint64_t card_frames_by(const Gf1Card& card, uint64_t until_ns);
// Frames due by `now_ns` and not yet rendered.
uint64_t card_frames_waiting(const Gf1Card& card, uint64_t now_ns);
// Counts rendered frames on the frame clock.
void card_count_frames(Gf1Card& card, uint32_t frames);

// Renders up to `count` frames (interleaved stereo, added into mix) and
// returns how many it rendered: it stops early after the frame in which a
// voice raises an interrupt the PC would see.
uint32_t card_render(Gf1Card& card, float* mix, uint32_t count);
// Frames that can be rendered in any later pass without a difference:
// those before the first frame in which a voice sets a pending interrupt
// flag, as the voices stand (NO_FLAG_AHEAD when none will).
constexpr uint32_t NO_FLAG_AHEAD = 0xFFFFFFFF;
uint32_t card_frames_before_flag(const Gf1Card& card);
// True when some active voice's output depends on card memory (it moves,
// ramps or holds a volume); silent and still voices read nothing.
bool card_voices_read_memory(const Gf1Card& card);
// True when the two voice states sound the same from now on and set the
// same flags: they differ at most in registers the voice does not use as
// it stands (the ramp's of a ramp that does not run or changes nothing, the
// pitch and bounds of a voice that does not move, everything of a voice
// that is silent and still).
bool card_voices_sound_alike(const Gf1Voice& a, const Gf1Voice& b);
// True when rendering the frames that wait at `now_ns` may change what the
// voice register `reg` (a read number, 0x80..0x8E) reads; a ramp that
// changes nothing is brought to where those frames leave it instead. The
// frames are counted only where the answer depends on how many.
bool card_frames_change_read(const Gf1Card& card, Gf1Voice& voice, uint8_t reg, uint64_t now_ns);
// The mixed frames as the line output gives them (muting, clipping).
void card_output(const Gf1Card& card, const float* mix, int16_t* out, uint32_t count);

// Timers and DMA.
uint64_t card_next_event_ns(const Gf1Card& card, DmaControllers& dma);
// When a running timer next expires (the timer part of the above).
uint64_t card_next_timer_ns(const Gf1Card& card);
// True while a DMA transfer asks for data (it then moves a unit whenever
// the devices run).
bool card_dma_active(const Gf1Card& card);
void card_run_events(Gf1Card& card, DmaControllers& dma, uint8_t* conventional, uint64_t now_ns);
// While a transfer runs: before this time it does nothing but move the
// units due, as one run of bytes from host memory (no terminal count, no
// end of a page or bank, the channel ready); 0 when it does more at once.
uint64_t card_dma_run_end_ns(const Gf1Card& card, DmaControllers& dma);

// The PC interrupt line the card raises now (0 = none) if a new cause
// appeared since the last call.
uint8_t card_take_irq_edge(Gf1Card& card);
// The line for the GF1 causes per the IRQ latch, 0 = none.
uint8_t card_irq_line(const Gf1Card& card);
// The 8237 channel per the DMA latch, 0 = none.
uint8_t card_dma_channel(const Gf1Card& card);

// Bit n set for each of the active voices: a voice beyond the count keeps
// its flags but raises nothing.
uint32_t card_active_voice_mask(const Gf1Card& card);
// Voice causes: the status bits IRQ_WAVE / IRQ_RAMP as the voices hold them.
uint8_t card_voice_causes(const Gf1Card& card);
// The causes the PC can see now: none while the chip is in reset, its
// interrupts are off, the latches are disabled or no line is latched.
uint8_t card_visible_causes(const Gf1Card& card);

}  // namespace machine
