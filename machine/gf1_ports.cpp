// The card's ports and the GF1's register file.
#include <algorithm>
#include <bit>

#include "machine/gf1_card.h"

namespace machine {
namespace {

constexpr uint8_t ADLIB_TIMER_REGISTER = 4;
constexpr uint8_t TIMER_DATA_CLEAR_FLAGS = 0x80;
constexpr uint8_t TIMER_EXPIRED_BIT[2] = {0x40, 0x20};
constexpr uint8_t MIDI_NOTHING_PENDING = 0x00;
constexpr uint8_t VOICE_IRQ_NONE = 0xC0;
constexpr uint8_t DMA_CONTROL_TERMINAL_COUNT = 0x40;
constexpr uint8_t DMA_CONTROL_START = 0x01;
constexpr uint8_t DMA_CONTROL_16BIT_CHANNEL = 0x04;

// The voice registers written 16 bits wide, bit n for register n (read as
// 0x80 + n): 0x01..0x05, 0x09..0x0B. A mask, so that the test costs the
// voice register writes and reads, most of the system's, a bit test.
constexpr uint16_t WORD_VOICE_REGISTERS = 0x0E3E;

// The register numbers written as 16-bit values; the rest are 8-bit.
constexpr bool is_word_register(uint8_t reg)
{
    uint8_t voice_register = reg & 0x7F;
    if (voice_register < 16)
        return (WORD_VOICE_REGISTERS >> voice_register) & 1;
    return reg == 0x42 || reg == 0x43;
}
static_assert(is_word_register(0x01) && is_word_register(0x05) && is_word_register(0x09) && is_word_register(0x8B) &&
              is_word_register(0x42) && is_word_register(0x43));
static_assert(!is_word_register(0x00) && !is_word_register(0x06) && !is_word_register(0x0C) &&
              !is_word_register(0x0D) && !is_word_register(0x8E) && !is_word_register(0x41) && !is_word_register(0x44));

// Whether the port is the data port an access of that width uses: 0x104
// for 16 bits, 0x105 for a byte.
bool at_data_port(const Gf1Card& card, uint16_t port, bool word)
{
    return port == card.base + (word ? PORT_DATA_LOW : PORT_DATA_HIGH);
}

// The value a register takes from a write at the data port: a 16-bit one
// at 0x104 (`word`), or a byte at 0x105 with the low byte held from 0x104.
// An 8-bit register takes the high byte.
uint16_t register_value(const Gf1Card& card, uint8_t reg, uint16_t value, bool word)
{
    uint16_t data = word ? value : uint16_t(card.data_low | (value << 8));
    return is_word_register(reg) ? data : uint8_t(data >> 8);
}

// What a read of a register gives at the data port: all of it, or from
// 0x105 (`high_byte`) the high byte of a 16-bit register.
uint16_t read_value(uint8_t reg, uint16_t data, bool high_byte)
{
    return high_byte && is_word_register(reg) ? uint16_t(data >> 8) : data;
}

Gf1Voice& selected_voice(Gf1Card& card)
{
    return card.voices[card.voice_select & 0x1F];
}

void enter_reset(Gf1Card& card)
{
    for (int t = 0; t < 2; ++t) {
        card.timer_running[t] = false;
        card.timer_expired[t] = false;
    }
    card.timer_control = 0;
    card.irq_status = 0;
    card.dma_control = 0;
    card.dma_terminal_count = false;
    card.sampling_control = 0;
    for (Gf1Voice& voice : card.voices) {
        voice.wave_pending = false;
        voice.ramp_pending = false;
    }
    card.wave_pending_voices = 0;
    card.ramp_pending_voices = 0;
}

void set_active_voices(Gf1Card& card, uint8_t value, uint64_t now_ns)
{
    uint8_t voices = std::max<uint8_t>(CARD_VOICES_MIN, uint8_t((value & 0x1F) + 1));
    if (voices == card.active_voices)
        return;
    card.active_voices = voices;
    // Frames go on from now at the new rate.
    card.frame_origin_ns = now_ns + 1;
    card.frames_since_origin = 0;
    card.next_frame_ns = card.frame_origin_ns;
}

// Sets a register's field; true when that changed it.
template <typename Field>
bool set_field(Field& field, Field value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

bool write_volume_control(Gf1Voice& voice, uint8_t value)
{
    bool changed = set_field(voice.volume_control, uint8_t(value & 0x7F));
    if (!(value & (VC_STOPPED | VC_STOP)))
        changed = set_field(voice.ramp_phase, uint16_t(0)) || changed;  // the ramp starts afresh from the current volume
    return changed;
}

void write_timer_control(Gf1Card& card, uint8_t value)
{
    card.timer_control = value;
    for (int t = 0; t < 2; ++t)
        if (!(value & TIMER_ENABLE_BIT[t]))
            card.irq_status &= uint8_t(~TIMER_IRQ_CAUSE[t]);  // acknowledges the timer
}

void write_timer_data(Gf1Card& card, uint8_t value, uint64_t now_ns)
{
    // Held in reset the chip's timers are off; a start is not taken.
    if (card.adlib_select != ADLIB_TIMER_REGISTER || !(card.reset & RESET_RUN))
        return;
    if (value & TIMER_DATA_CLEAR_FLAGS)
        card.timer_expired[0] = card.timer_expired[1] = false;
    for (int t = 0; t < 2; ++t) {
        bool run = (value & (1u << t)) != 0;
        // A timer that already runs keeps its phase; a new count takes
        // effect at its next reload.
        if (run && !card.timer_running[t])
            card.timer_due_ns[t] = now_ns + card_timer_period_ns(card, t);
        card.timer_running[t] = run;
    }
}

void write_dma_control(Gf1Card& card, uint8_t value, uint64_t now_ns)
{
    bool starting = (value & DMA_CONTROL_START) && !(card.dma_control & DMA_CONTROL_START);
    card.dma_control = value;  // written, 0x40 marks 16-bit data
    if (!starting)
        return;
    card.dma_next_unit_ns = now_ns + DMA_UNIT_NS;
    // A start after a new register 0x42 begins there (in the 16-bit form on
    // a 16-bit channel); a start without one carries on where the last
    // transfer stopped.
    if (card.dma_start_written || card.dma_as_dosbox) {
        uint32_t address = uint32_t(card.dma_start) << 4;
        if ((card.dma_control & DMA_CONTROL_16BIT_CHANNEL) && !card.dma_as_dosbox)
            address = (address & 0xC0000) | ((address & 0x1FFFF) << 1);
        card.dma_address = address & 0xFFFFF;
        card.dma_start_written = false;
    }
}

void write_dma_start(Gf1Card& card, uint16_t value)
{
    card.dma_start = value;
    card.dma_start_written = true;
}

// The voice registers, written as 0x00..0x0D and read as 0x80..0x8D.
constexpr uint8_t LAST_VOICE_REGISTER = 0x0D;
constexpr uint8_t FIRST_VOICE_READ = 0x80;
constexpr uint8_t LAST_PLAIN_VOICE_READ = 0x8E;  // 0x8F clears what it reports

// Writes a voice register; true when the voice changed. Inline: it is most
// of the path of the system's commonest register write.
[[gnu::always_inline]] inline bool write_voice_register(Gf1Voice& voice, uint8_t reg, uint16_t value)
{
    uint8_t byte = uint8_t(value);
    switch (reg) {
    case 0x00: return set_field(voice.control, uint8_t(byte & 0x7F));
    case 0x01: return set_field(voice.frequency, value);
    case 0x02: return set_field(voice.start_high, uint16_t(value & 0x1FFF));
    case 0x03: return set_field(voice.start_low, value);
    case 0x04: return set_field(voice.end_high, uint16_t(value & 0x1FFF));
    case 0x05: return set_field(voice.end_low, value);
    case 0x06: return set_field(voice.ramp_rate, byte);
    case 0x07: return set_field(voice.ramp_low, byte);
    case 0x08: return set_field(voice.ramp_high, byte);
    case 0x09: return set_field(voice.volume, uint16_t(value >> 4));
    case 0x0A:
        return set_field(voice.position, (voice.position & 0xFFFF) | (uint32_t(value & 0x1FFF) << 16));
    case 0x0B: return set_field(voice.position, (voice.position & ~uint32_t(0xFFFF)) | value);
    case 0x0C: return set_field(voice.balance, uint8_t(byte & 0x0F));
    case 0x0D: return write_volume_control(voice, byte);
    default: return false;
    }
}

void render_waiting_frames(const Gf1Card& card)
{
    if (card.render_waiting_frames != nullptr)
        card.render_waiting_frames();
}

// A write that changed the voice (from `before`): the frames that wait
// are rendered with the voice as it stood, unless it sounds the same, and
// the write is made after them. Out of line: most writes leave the
// register as it was, and their path then needs nothing of this.
[[gnu::noinline]] bool voice_changed(Gf1Card& card, Gf1Voice& voice, const Gf1Voice& before, uint8_t reg,
                                     uint16_t value)
{
    if (card_voices_sound_alike(before, voice))
        return true;
    voice = before;
    render_waiting_frames(card);
    write_voice_register(voice, reg, value);
    return true;
}

// Most of what the GF1 layer writes on a tick leaves the voice sounding as
// it did (the same pitch, the volume where it stands, a ramp to where it
// already is): such a write lets the waiting frames wait. Returns true.
[[gnu::always_inline]] inline bool change_voice(Gf1Card& card, Gf1Voice& voice, uint8_t reg, uint16_t value)
{
    Gf1Voice before = voice;
    if (!write_voice_register(voice, reg, value))
        return true;  // the value the register already held
    return voice_changed(card, voice, before, reg, value);
}

// A voice register written through the data port.
bool write_voice_data(Gf1Card& card, uint16_t port, uint16_t value, bool word)
{
    uint8_t reg = card.register_select;
    if (reg > LAST_VOICE_REGISTER || !card.present || !at_data_port(card, port, word))
        return false;
    return change_voice(card, selected_voice(card), reg, register_value(card, reg, value, word));
}

// The card memory address: 0x43 its low 16 bits, 0x44 its top 4 (a byte).
constexpr uint8_t DRAM_ADDRESS_LOW = 0x43;
constexpr uint8_t DRAM_ADDRESS_HIGH = 0x44;

void write_dram_address(Gf1Card& card, uint8_t reg, uint16_t value)
{
    if (reg == DRAM_ADDRESS_LOW)
        card.dram_address = (card.dram_address & 0xFF0000) | value;
    else
        card.dram_address = (card.dram_address & 0x00FFFF) | (uint32_t(uint8_t(value)) << 16);
}

// A byte written at the memory port, where the address points.
void write_memory_port(Gf1Card& card, uint8_t value)
{
    uint32_t index = card_memory_index(card);
    if (index >= card.memory_size)
        return;  // beyond the fitted memory: lost
    if (card.memory[index] != value && card.render_frames_reading_memory != nullptr)
        card.render_frames_reading_memory();  // the voices may be playing it
    card.memory[index] = value;
}

void write_register(Gf1Card& card, uint8_t reg, uint16_t value, uint64_t now_ns)
{
    if (reg <= LAST_VOICE_REGISTER) {
        change_voice(card, selected_voice(card), reg, value);
        return;
    }
    uint8_t byte = uint8_t(value);
    switch (reg) {
    case 0x0E:
        render_waiting_frames(card);  // they go out at the rate they were due at
        set_active_voices(card, byte, now_ns);
        break;
    case 0x41: write_dma_control(card, byte, now_ns); break;
    case 0x42: write_dma_start(card, value); break;
    case DRAM_ADDRESS_LOW:
    case DRAM_ADDRESS_HIGH: write_dram_address(card, reg, value); break;
    case 0x45: write_timer_control(card, byte); break;
    case 0x46: card.timer_count[0] = byte; break;
    case 0x47: card.timer_count[1] = byte; break;
    case 0x49: card.sampling_control = byte; break;
    case 0x4C:
        render_waiting_frames(card);
        card.reset = byte & 0x07;
        if (!(byte & RESET_RUN))
            enter_reset(card);
        break;
    default: break;  // registers the model has no use for
    }
}

// The card memory: its address registers written through the data port,
// or a byte written at the memory port.
bool write_memory_data(Gf1Card& card, uint16_t port, uint16_t value, bool word)
{
    if (!card.present)
        return false;
    if (port == card.base + PORT_DRAM && !word) {
        write_memory_port(card, uint8_t(value));
        return true;
    }
    uint8_t reg = card.register_select;
    if ((reg != DRAM_ADDRESS_LOW && reg != DRAM_ADDRESS_HIGH) || !at_data_port(card, port, word))
        return false;
    write_dram_address(card, reg, register_value(card, reg, value, word));
    return true;
}

}  // namespace

bool card_write_plain_data(Gf1Card& card, uint16_t port, uint16_t value, bool word)
{
    return write_voice_data(card, port, value, word) || write_memory_data(card, port, value, word);
}

namespace {

// Register 0x8F: one pending voice, lowest number first; the read clears
// what it reports. With nothing pending only the two bits 0xC0 are fixed;
// the voice bits keep the voice last reported, so a reader must test 0xC0
// rather than compare the whole value.
uint8_t read_voice_irq_source(Gf1Card& card)
{
    uint32_t pending = (card.wave_pending_voices | card.ramp_pending_voices) & card_active_voice_mask(card);
    if (pending == 0)
        return uint8_t(VOICE_IRQ_NONE | card.irq_source_voice);
    const uint8_t v = uint8_t(std::countr_zero(pending));
    const uint32_t bit = 1u << v;
    uint8_t value = v;
    if (!(card.wave_pending_voices & bit))
        value |= 0x80;
    if (!(card.ramp_pending_voices & bit))
        value |= 0x40;
    card.voices[v].wave_pending = false;
    card.voices[v].ramp_pending = false;
    card.wave_pending_voices &= ~bit;
    card.ramp_pending_voices &= ~bit;
    card.irq_source_voice = v;
    return value;
}

// A voice register read (0x80..0x8E), after the frames that would move it
// on. Inline where the system's reads come in.
[[gnu::always_inline]] inline uint16_t read_voice_register(Gf1Card& card, uint8_t reg, uint64_t now_ns)
{
    Gf1Voice& voice = selected_voice(card);
    if (card_frames_change_read(card, voice, reg, now_ns))
        render_waiting_frames(card);
    switch (reg) {
    case 0x80: return uint8_t(voice.control | (voice.wave_pending ? VC_IRQ_PENDING : 0));
    case 0x81: return voice.frequency;
    case 0x82: return voice.start_high;
    case 0x83: return voice.start_low;
    case 0x84: return voice.end_high;
    case 0x85: return voice.end_low;
    case 0x86: return voice.ramp_rate;
    case 0x87: return voice.ramp_low;
    case 0x88: return voice.ramp_high;
    case 0x89: return uint16_t(voice.volume << 4);
    case 0x8A: return uint16_t((voice.position >> 16) & 0x1FFF);
    case 0x8B: return uint16_t(voice.position);
    case 0x8C: return voice.balance;
    case 0x8D: return uint8_t(voice.volume_control | (voice.ramp_pending ? VC_IRQ_PENDING : 0));
    default: return uint8_t((card.active_voices - 1) | 0xC0);  // 0x8E
    }
}

uint16_t read_register(Gf1Card& card, uint8_t reg, uint64_t now_ns)
{
    if (reg >= FIRST_VOICE_READ && reg <= LAST_PLAIN_VOICE_READ)
        return read_voice_register(card, reg, now_ns);
    switch (reg) {
    case 0x8F: return read_voice_irq_source(card);
    case 0x41: {
        // Read, 0x40 is the terminal count instead.
        uint8_t value = uint8_t((card.dma_control & ~DMA_CONTROL_TERMINAL_COUNT) |
                                (card.dma_terminal_count ? DMA_CONTROL_TERMINAL_COUNT : 0));
        card.dma_terminal_count = false;  // the read acknowledges it
        card.irq_status &= uint8_t(~IRQ_DMA);
        return value;
    }
    case 0x42: return card.dma_start;
    case 0x43: return uint16_t(card.dram_address);
    case 0x44: return uint8_t(card.dram_address >> 16);
    case 0x45: return card.timer_control;
    case 0x46: return card.timer_count[0];
    case 0x47: return card.timer_count[1];
    case 0x49: return card.sampling_control;  // sampling is not modelled: never pending
    case 0x4C: return card.reset;
    default: return 0;
    }
}

}  // namespace

bool card_read_voice_data(Gf1Card& card, uint16_t port, bool word, uint64_t now_ns, uint16_t& value)
{
    uint8_t reg = card.register_select;
    if (!card.present || reg < FIRST_VOICE_READ || reg > LAST_PLAIN_VOICE_READ || !at_data_port(card, port, word))
        return false;
    value = read_value(reg, read_voice_register(card, reg, now_ns), !word);
    return true;
}

namespace {

uint8_t read_timer_flags(const Gf1Card& card)
{
    uint8_t value = 0;
    for (int t = 0; t < 2; ++t)
        if (card.timer_expired[t])
            value |= TIMER_EXPIRED_BIT[t];
    return value;
}

// The registers whose access is plain (see CardAccess): the voices', and the
// card memory address, which only the memory port uses.
CardAccess register_write_access(uint8_t reg)
{
    bool plain = reg <= LAST_VOICE_REGISTER || reg == DRAM_ADDRESS_LOW || reg == DRAM_ADDRESS_HIGH;
    return plain ? CardAccess::plain : CardAccess::eventful;
}

CardAccess register_read_access(uint8_t reg)
{
    bool plain = (reg >= FIRST_VOICE_READ && reg <= LAST_PLAIN_VOICE_READ) || reg == DRAM_ADDRESS_LOW ||
                 reg == DRAM_ADDRESS_HIGH;
    return plain ? CardAccess::plain : CardAccess::eventful;
}

}  // namespace

void card_power_up(Gf1Card& card, bool present, uint16_t base, uint16_t dram_kb, uint64_t now_ns)
{
    card = Gf1Card{};
    card.present = present;
    card.base = base;
    card.memory_size = present ? std::min<uint32_t>(uint32_t(dram_kb) * 1024, CARD_MEMORY_MAX) : 0;
    // Guard bytes so the interpolating fetch at the last address (a 32-bit
    // load for 8-bit voices) stays inside.
    card.memory = ClearedMemory(CARD_MEMORY_MAX + CARD_MEMORY_GUARD, card.memory_size);
    card.frame_origin_ns = now_ns;
    card.next_frame_ns = now_ns;
}

CardAccess card_write_port(Gf1Card& card, uint16_t offset, uint8_t value, uint64_t now_ns)
{
    switch (offset) {
    case PORT_DATA_HIGH: {
        uint8_t reg = card.register_select;
        write_register(card, reg, register_value(card, reg, value, false), now_ns);
        return register_write_access(reg);
    }
    case PORT_DRAM:
        write_memory_port(card, value);
        return CardAccess::plain;
    case PORT_MIX_CONTROL:
        if (value != card.mix_control)
            render_waiting_frames(card);  // the line output may go on or off
        card.mix_control = value;
        break;
    case PORT_TIMER_CONTROL: card.adlib_select = value; break;
    case PORT_TIMER_DATA: write_timer_data(card, value, now_ns); break;
    case PORT_LATCH:
        // Only the latch that mix control 0x40 selects takes the byte. The
        // latches drive the IRQ line and the DMA channel only while mix
        // control 0x08 enables them (see card_visible_causes and the DMA
        // request). Lenient where the card's documentation is silent: a
        // latch written while the latches are disabled acts once they are
        // enabled, and the order of the two latch writes, register control
        // (base+0x00F) and the top bit of a latch byte have no effect here.
        if (card.mix_control & MIX_SELECT_IRQ_LATCH)
            card.irq_latch = value & 0x7F;
        else
            card.dma_latch = value & 0x7F;
        break;
    case PORT_REGISTER_CONTROL: card.register_control = value; break;
    case PORT_MIDI_CONTROL: break;  // MIDI is not modelled beyond its status
    default: return CardAccess::not_card;
    }
    return CardAccess::eventful;
}

CardAccess card_write16(Gf1Card& card, uint16_t port, uint16_t value, uint64_t now_ns)
{
    uint16_t offset;
    if (!card_port_offset(card, port, offset) || offset != PORT_DATA_LOW)
        return CardAccess::not_card;
    uint8_t reg = card.register_select;
    write_register(card, reg, register_value(card, reg, value, true), now_ns);
    return register_write_access(reg);
}

CardAccess card_read_port(Gf1Card& card, uint16_t offset, uint8_t& value, uint64_t now_ns)
{
    switch (offset) {
    case PORT_DATA_LOW:
    case PORT_DATA_HIGH: {
        uint8_t reg = card.register_select;
        value = uint8_t(read_value(reg, read_register(card, reg, now_ns), offset == PORT_DATA_HIGH));
        return register_read_access(reg);
    }
    case PORT_IRQ_STATUS:
        value = uint8_t(card.irq_status | card_voice_causes(card));
        return CardAccess::plain;
    case PORT_TIMER_CONTROL: value = read_timer_flags(card); return CardAccess::plain;
    case PORT_MIDI_CONTROL: value = MIDI_NOTHING_PENDING; return CardAccess::eventful;
    case PORT_MIDI_DATA: value = 0; return CardAccess::eventful;
    default: return CardAccess::not_card;  // write-only ports float
    }
}

CardAccess card_read16(Gf1Card& card, uint16_t port, uint16_t& value, uint64_t now_ns)
{
    uint16_t offset;
    if (!card_port_offset(card, port, offset) || offset != PORT_DATA_LOW)
        return CardAccess::not_card;
    uint8_t reg = card.register_select;
    value = read_register(card, reg, now_ns);
    return register_read_access(reg);
}

uint32_t card_rate(const Gf1Card& card)
{
    return CARD_CLOCK_HZ / card.active_voices;
}

// Frame k of the clock lies at origin + ceil(k * voices * 1e9 / CARD_CLOCK_HZ).
// The products are split at whole clock periods (CARD_CLOCK_HZ frames take
// exactly `voices` seconds) so they stay inside 64 bits for any run length.
uint64_t card_frame_time(const Gf1Card& card, uint64_t frames)
{
    uint64_t period_ns = uint64_t(card.active_voices) * NS_PER_SECOND;
    uint64_t periods = frames / CARD_CLOCK_HZ, rest = frames % CARD_CLOCK_HZ;
    return card.frame_origin_ns + periods * period_ns + (rest * period_ns + CARD_CLOCK_HZ - 1) / CARD_CLOCK_HZ;
}

uint64_t card_frames_by(const Gf1Card& card, uint64_t until_ns)
{
    if (until_ns < card.frame_origin_ns)
        return 0;
    // floor(span * CARD_CLOCK_HZ / (voices * 1e9)) + 1, as floor(floor(x /
    // 1e9) / voices): the span split at whole seconds keeps the product
    // inside 64 bits, and of the divisions only the last, by a small
    // number, is not by a constant (every voice register read asks this).
    uint64_t span = until_ns - card.frame_origin_ns;
    uint64_t seconds = span / NS_PER_SECOND, rest = span % NS_PER_SECOND;
    uint64_t clocks = seconds * CARD_CLOCK_HZ + rest * CARD_CLOCK_HZ / NS_PER_SECOND;
    uint32_t voices = card.active_voices;
    uint64_t frames = clocks <= UINT32_MAX ? uint32_t(clocks) / voices : clocks / voices;
    return frames + 1;
}

uint64_t card_frames_waiting(const Gf1Card& card, uint64_t now_ns)
{
    if (now_ns < card.next_frame_ns)
        return 0;
    uint64_t total = card_frames_by(card, now_ns);
    return total > card.frames_since_origin ? total - card.frames_since_origin : 0;
}

void card_count_frames(Gf1Card& card, uint32_t frames)
{
    card.frames_since_origin += frames;
    card.next_frame_ns = card_frame_time(card, card.frames_since_origin);
}


}  // namespace machine
