// The Gravis UltraSound driver.
#include "driver/gus_driver.h"

#include "dos/dos.h"
#include "dos/error_texts.h"
#include "driver/sample_reader.h"

namespace {

constexpr uint32_t GF1_VOICE_CLOCK = 617400;  // frames per second over active voices
constexpr uint16_t DEFAULT_MIX_FREQUENCY = 44100;

constexpr uint8_t TIMER_1 = 1;
// Timer 1 counts in 80 us units; one tick is 2.5 s / bpm = 31250 / bpm units.
constexpr uint16_t TIMER_UNITS_PER_BEAT_TICK = 31250;
constexpr uint16_t TIMER_TICK_COUNT_BASE = 10417;  // 31250 / 3, rounded
constexpr uint8_t NORMAL_INTERRUPTS_PER_TICK = 3;
constexpr uint8_t SLOWEST_EXACT_TEMPO = 41;  // 10417 / 41 still fits 8 bits
constexpr uint16_t TIMER_COUNT_MAX = 255;

constexpr uint16_t QUIET_VOLUME = 100;  // below this a new note starts at once
constexpr uint8_t FADE_RATE = 63;
constexpr uint8_t VOLUME_RATE = 63;
constexpr uint16_t VOLUME_INDEX_DIVISOR = 13;

constexpr uint16_t UPLOAD_CHUNK = 512;
constexpr uint8_t GUARD_BYTES = 8;
constexpr uint8_t NON_LOOP_END_INTO_GUARD = 2;

constexpr const char* ERR_NO_CONFIG = "Ultrasound env. string not found..";
constexpr const char* ERR_NO_CARD = "No ultrasound card found";

constexpr uint16_t DMA_CHANNEL_MIN = 1;

// One bit per voice: the sample the voice was last started on loops.
uint32_t looping_voices = 0;

// ---------------------------------------------------------------- ULTRASND scanning

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Converts one number as scanf's %x (base 16) or %d (base 10) does: blanks
// skipped, an optional sign, for hex an optional 0x; at least one digit.
// The value wraps to 16 bits; `exact` tells whether it is the number written,
// neither negative nor wrapped.
bool scan_number(const char*& text, uint16_t base, uint16_t& value, bool& exact)
{
    while (is_blank(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hex_digit(text[2]) >= 0)
        text += 2;
    uint16_t result = 0;
    bool any = false;
    bool wrapped = false;
    for (int digit; (digit = hex_digit(*text)) >= 0 && digit < int(base); ++text) {
        uint32_t next = uint32_t(result) * base + uint32_t(digit);
        wrapped = wrapped || next > 0xFFFF;
        result = uint16_t(next);
        any = true;
    }
    value = negative ? uint16_t(0 - result) : result;
    exact = !wrapped && (!negative || result == 0);
    return any;
}

// The port wraps to 16 bits as a port address does; a DMA channel or IRQ
// line that is not exactly its written number names no table entry, so it
// fails like malformed text.
bool scan_config(const char* text, Gf1Config& config)
{
    uint16_t* fields[] = {&config.port, &config.dma1, &config.dma2, &config.irq1, &config.irq2};
    for (uint16_t i = 0; i < 5; ++i) {
        if (i > 0 && *text++ != ',')
            return false;
        bool exact = false;
        if (!scan_number(text, i == 0 ? 16 : 10, *fields[i], exact))
            return false;
        if (i > 0 && !exact)
            return false;
    }
    return true;  // anything after the fifth number is ignored
}

// The card's tables know DMA channels 1..7 and IRQ lines 0..15 (0 = none).
bool config_in_range(const Gf1Config& config)
{
    auto dma_ok = [](uint16_t channel) { return channel >= DMA_CHANNEL_MIN && channel <= GF1_MAX_DMA_CHANNEL; };
    return dma_ok(config.dma1) && dma_ok(config.dma2) && config.irq1 <= GF1_MAX_IRQ_LINE &&
           config.irq2 <= GF1_MAX_IRQ_LINE;
}

// ---------------------------------------------------------------- voices

uint32_t frames_to_bytes(uint32_t frames, uint16_t flags)
{
    return (flags & SMP_16BIT) ? frames * 2 : frames;
}

// Whether the bytes of a sample and its guard bytes can be counted in 32 bits.
bool fits_in_32_bits(uint32_t frames, uint16_t flags)
{
    constexpr uint32_t MAX_BYTES = 0xFFFFFFFF - GUARD_BYTES;
    return frames <= ((flags & SMP_16BIT) ? MAX_BYTES / 2 : MAX_BYTES);
}

void gus_update_voice(uint8_t voice, uint32_t frequency, uint8_t volume, uint8_t panning)
{
    uint16_t index = uint16_t(uint16_t(master_volume) * volume / VOLUME_INDEX_DIVISOR);
    gf1_set_voice_frequency(voice, frequency);
    gf1_ramp_to_linear_volume(voice, index, VOLUME_RATE, 0);
    gf1_set_voice_balance(voice, uint8_t(panning >> 4));
}

// ---------------------------------------------------------------- samples

int lowest_free_handle()
{
    for (uint16_t i = 0; i < GUS_SAMPLE_HANDLES; ++i)
        if (gus_card_address[i] == 0)
            return i;
    return -1;
}

int give_back_block(int handle, uint32_t block_bytes)
{
    int result = gf1_mem_free(block_bytes, gus_card_address[handle]);
    gus_card_address[handle] = 0;
    return result;
}

// A 16-bit DMA channel moves whole words: an odd last chunk goes with one
// zero padding byte, which lands behind the data, where the block keeps room
// for the guard bytes.
uint16_t dma_byte_count(uint16_t n)
{
    return gf1_dma_is_word_channel(gus_config.dma1) && (n & 1) != 0 ? uint16_t(n + 1) : n;
}

// Sends the sample's data to the card in DMA chunks, converted to signed.
bool upload_sample_data(uint32_t address, uint32_t bytes)
{
    uint8_t buffer[UPLOAD_CHUNK];
    while (bytes > 0) {
        uint16_t n = bytes < UPLOAD_CHUNK ? uint16_t(bytes) : UPLOAD_CHUNK;
        sample_reader_read(buffer, n);
        uint16_t sent = dma_byte_count(n);
        if (sent != n)
            buffer[n] = 0;
        if (gf1_dram_download(buffer, 0, address, sent, 1) == GF1_DMA_TIMEOUT)
            return false;
        address += n;
        bytes -= n;
    }
    return true;
}

// A loop end past the data (S3M and MTM loops are not clipped) is played as
// the data's end; guard bytes behind it would reach into the neighbouring
// block.
uint32_t played_loop_end(const SampleInfo& sample)
{
    return sample.loop_end < sample.length ? sample.loop_end : sample.length;
}

// The bytes behind the data let the card's interpolation run on: a copy of
// the loop's start for a looping sample, silence otherwise.
void write_guard_bytes(uint32_t block, uint32_t data_bytes, uint32_t loop_start, uint32_t loop_end,
                       bool loops)
{
    for (uint8_t k = 0; k < GUARD_BYTES; ++k) {
        if (loops)
            gf1_poke(gus_config.port, block + loop_end + k, gf1_peek(gus_config.port, block + loop_start + k));
        else
            gf1_poke(gus_config.port, block + data_bytes + k, 0);
    }
}

// A swap waits for the playing sample's end: the voice raises its
// wavetable IRQ there (gus_swap_voice); one that has stopped already swaps
// at once.
void arm_swap(uint8_t voice)
{
    VoiceSlot& slot = voice_slots[voice];
    if (slot.swap_pending != SWAP_REQUESTED)
        return;
    slot.swap_pending = SWAP_ARMED;
    if (!gf1_voice_irq_at_end(voice))
        gus_swap_voice(voice);
}

// ---------------------------------------------------------------- driver operations

int gus_is_present()
{
    return dos_getenv("ULTRASND") != nullptr ? 1 : 0;
}

int gus_init()
{
    mode_flags |= MODE_16BIT | MODE_STEREO;
    if (!gus_read_config()) {
        last_error = ERR_NO_CONFIG;
        return 0;
    }
    if (gf1_open(gus_config, GF1_MIN_VOICES) == GF1_NO_CARD) {
        last_error = ERR_NO_CARD;
        return 0;
    }
    gf1_set_timer1_callback(gus_timer_tick);
    gf1_set_ramp_callback(gus_start_voice);
    gf1_set_wave_callback(gus_swap_voice);
    return 1;
}

void gus_exit()
{
    gf1_timer_stop(TIMER_1);
    gf1_line_out_off();
    gf1_close();
}

int gus_sample_load(DosFile* file, SampleInfo* sample)
{
    sample_reader_open(file, sample->flags, uint16_t(sample->flags | SMP_SIGNED));
    int handle = lowest_free_handle();
    if (handle < 0) {
        last_error = error_messages[ERR_OUT_OF_HANDLES];
        return 0;
    }
    uint32_t bytes = frames_to_bytes(sample->length, sample->flags);
    uint32_t loop_start = frames_to_bytes(sample->loop_start, sample->flags);
    uint32_t loop_end = frames_to_bytes(played_loop_end(*sample), sample->flags);
    uint32_t block_bytes = bytes + GUARD_BYTES;

    // A damaged length whose size wraps round 32 bits would get a small
    // block and then send gigabytes into it.
    if (!fits_in_32_bits(sample->length, sample->flags)
        || gf1_mem_alloc(block_bytes, &gus_card_address[handle]) != GF1_OK) {
        gus_card_address[handle] = 0;
        last_error = error_messages[ERR_SAMPLE_TOO_BIG];
        return 0;
    }
    uint32_t block = gus_card_address[handle];
    if (!upload_sample_data(block, bytes)) {
        give_back_block(handle, block_bytes);
        last_error = TEXT_UPLOAD_TIMED_OUT;
        return 0;
    }
    write_guard_bytes(block, bytes, loop_start, loop_end, (sample->flags & SMP_LOOP) != 0);
    sample->handle = int16_t(handle);
    return 1;
}

int gus_sample_unload(SampleInfo* sample)
{
    if (sample->handle < 0 || sample->handle >= int16_t(GUS_SAMPLE_HANDLES))
        return GF1_FREE_FAILED;
    uint32_t bytes = frames_to_bytes(sample->length, sample->flags);
    return give_back_block(sample->handle, bytes + GUARD_BYTES);
}

void gus_play_start()
{
    gf1_card_setup(voice_count > GF1_MIN_VOICES ? voice_count : GF1_MIN_VOICES);
    mix_frequency = voice_count > GF1_MIN_VOICES ? uint16_t(GF1_VOICE_CLOCK / voice_count)
                                                 : DEFAULT_MIX_FREQUENCY;
    gf1_line_out_on();
    // The count of interrupts starts afresh, so the first tick comes a whole
    // tick after the start, not where the last song's timer stopped.
    gus_tick_divider = 0;
    looping_voices = 0;
    gus_set_tempo(tempo_bpm);
}

void gus_play_stop()
{
    gf1_timer_stop(TIMER_1);
    gf1_line_out_off();
}

}  // namespace

SoundDriver gus_driver = {
    nullptr,
    "Gravis UltraSound",
    "Varquin GUS Driver v1.0 (Gus-SDK v2.22)",
    gus_is_present,
    gus_sample_load,
    gus_sample_unload,
    gus_init,
    gus_exit,
    gus_play_start,
    gus_play_stop,
};

Gf1Config gus_config = {};
DOS_ABOVE_SEGMENT uint32_t gus_card_address[GUS_SAMPLE_HANDLES] = {};
uint16_t gus_tick_divider = 0;
uint16_t gus_interrupts_per_tick = NORMAL_INTERRUPTS_PER_TICK;

int gus_read_config()
{
    const char* value = dos_getenv("ULTRASND");
    Gf1Config config = {};
    if (value == nullptr || !scan_config(value, config) || !config_in_range(config))
        return 0;
    gus_config = config;
    return 1;
}

// From 41 bpm up the count 10417 / bpm fits the timer and three interrupts
// make a tick. Slower tempos keep the same tick length with more interrupts
// of a count that fits; a tempo of 0 plays as 1.
GusTickTiming gus_tick_timing(uint8_t bpm)
{
    if (bpm == 0)
        bpm = 1;
    if (bpm >= SLOWEST_EXACT_TEMPO)
        return GusTickTiming{uint8_t(TIMER_TICK_COUNT_BASE / bpm), NORMAL_INTERRUPTS_PER_TICK};
    uint16_t units = TIMER_UNITS_PER_BEAT_TICK / bpm;
    uint16_t interrupts = uint16_t((units + TIMER_COUNT_MAX - 1) / TIMER_COUNT_MAX);
    return GusTickTiming{uint8_t((units + interrupts / 2) / interrupts), interrupts};
}

void gus_set_tempo(uint8_t bpm)
{
    GusTickTiming timing = gus_tick_timing(bpm);
    gus_interrupts_per_tick = timing.interrupts;
    gf1_timer_start(TIMER_1, timing.count);
}

void gus_timer_tick()
{
    if (++gus_tick_divider < gus_interrupts_per_tick)
        return;
    if (player_tick_hook != nullptr)
        player_tick_hook();
    gus_set_tempo(tempo_bpm);
    for (uint8_t v = 0; v < voice_count; ++v) {
        const VoiceSlot& slot = voice_slots[v];
        if (!slot.start_pending) {
            gus_update_voice(v, slot.frequency, slot.volume, slot.panning);
            arm_swap(v);
        } else if (gf1_read_volume(v) < QUIET_VOLUME) {
            gus_start_voice(v);
        } else {
            gf1_ramp_to_linear_volume(v, 0, FADE_RATE, RAMP_IRQ);  // starts from the ramp's end
        }
    }
    gus_tick_divider = 0;
}

void gus_start_voice(uint8_t voice)
{
    VoiceSlot& slot = voice_slots[voice];
    if (!slot.start_pending)
        return;
    slot.start_pending = 0;

    uint32_t base = gus_card_address[slot.sample_handle];
    uint32_t start = frames_to_bytes(slot.start, slot.flags);
    uint32_t length = frames_to_bytes(slot.length, slot.flags);
    uint32_t loop_start = frames_to_bytes(slot.loop_start, slot.flags);
    uint32_t loop_end = frames_to_bytes(slot.loop_end, slot.flags);
    uint8_t width = (slot.flags & SMP_16BIT) ? VOICE_16BIT : 0;

    gf1_stop_voice(voice);
    gus_update_voice(voice, slot.frequency, slot.volume, slot.panning);
    const uint32_t voice_bit = uint32_t(1) << voice;
    if (slot.flags & SMP_LOOP) {
        looping_voices |= voice_bit;
        gf1_start_voice(voice, base + start, base + loop_start, base + loop_end, uint8_t(VOICE_LOOP | width));
    } else {
        looping_voices &= ~voice_bit;
        gf1_start_voice(voice, base + start, base + start, base + length + NON_LOOP_END_INTO_GUARD, width);
    }
}

// At the playing sample's end: the voice starts the new sample at its loop
// start, as a note start does. A new sample without a loop plays once from
// its start when the playing sample looped; after a sample that has ended,
// or without data, the voice is parked on the zeroed card address 0.
void gus_swap_voice(uint8_t voice)
{
    VoiceSlot& slot = voice_slots[voice];
    if (slot.swap_pending != SWAP_ARMED)
        return;
    slot.swap_pending = SWAP_NONE;
    if ((slot.flags & SMP_LOOP) != 0 && slot.loop_end > slot.loop_start) {
        slot.start = slot.loop_start;
    } else if (((looping_voices >> voice) & 1) != 0 && slot.length != 0) {
        slot.flags = uint16_t(slot.flags & ~SMP_LOOP);
        slot.start = 0;
    } else {
        gf1_start_voice(voice, 0, 0, 1, 0);
        looping_voices &= ~(uint32_t(1) << voice);
        return;
    }
    slot.start_pending = 1;
    gus_start_voice(voice);
}
