// The GF1's voices: positions, loops, volume ramps and the mix.
//
// Each voice is rendered a block at a time in segments: a segment ends
// where the position crosses a loop bound or the volume ramp steps, so the
// inner loops run without tests (a ramp that steps every frame runs its
// frames between the bounds in one loop instead). Those loops are the
// mixing kernels (mixing_kernels.h); this file decides the segments. Order within one frame:
// the voice sounds the sample at its position with its current volume,
// then the position moves by the pitch step and the ramp counts the frame.
//
// Choices where the chip's documentation is silent:
// - "Reaching the end" is crossing the bound: forwards, the position goes
//   from below the end to at or above it; backwards, from at or above the
//   loop start to below it. A voice standing exactly on its end and started
//   forwards ends after one frame.
// - A voice that stops at a bound parks exactly on it, so it keeps
//   sounding the byte there (the driver's zero guard bytes), not whatever
//   lies one overshoot further.
// - An overshoot longer than the loop is taken modulo the loop length; an
//   empty loop holds the position at the loop start.
// - Memory beyond the fitted size reads as silence in the voices.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "machine/gf1_card.h"
#include "machine/mixing_kernels.h"

namespace machine {
namespace {

using mixing::Bytes8;
using mixing::Gains;
using mixing::sample_at;
using mixing::Words16;

constexpr uint32_t NO_BOUND = std::numeric_limits<uint32_t>::max();

// Ramp update period in frames, by rate bits 6-7.
constexpr uint32_t RAMP_PERIOD[4] = {1, 8, 64, 512};

// Balance 0..15 to left and right gains: the constant-power law measured on
// an emulated card (volume 0xF00, peaks around 16300 at the hard sides),
// normalised; 0 and 15 are the hard sides themselves.
constexpr float MEASURED_FULL = 16300.0f;
constexpr float MEASURED_LEFT[16] = {MEASURED_FULL, 15744, 15156, 14554, 13938, 13312, 12608, 11882,
                                     11136, 10294, 9414, 8402, 7278, 5942, 4202, 0};
static_assert(MEASURED_LEFT[7] > MEASURED_LEFT[8], "balance 7 leans a little to the left");

struct Tables {
    float amplitude[4096];  // 12-bit volume to linear amplitude
    Gains balance[16];
};

Tables make_tables()
{
    Tables tables{};
    // Each 256 steps halve the amplitude; 0 is silence.
    for (int v = 1; v < 4096; ++v)
        tables.amplitude[v] = std::exp2(float(v - 4095) / 256.0f);
    tables.amplitude[0] = 0.0f;
    for (int b = 0; b < 16; ++b) {
        tables.balance[b].left = MEASURED_LEFT[b] / MEASURED_FULL;
        tables.balance[b].right = MEASURED_LEFT[15 - b] / MEASURED_FULL;
    }
    return tables;
}

// Made at start-up (a few thousand exp2 calls), so the mixing reads it
// without the guard a function's static checks on every call.
const Tables TABLES = make_tables();

const Tables& tables()
{
    return TABLES;
}

uint32_t start_position(const Gf1Voice& voice)
{
    return (uint32_t(voice.start_high & 0x1FFF) << 16) | (voice.start_low & 0xFE00);
}

uint32_t end_position(const Gf1Voice& voice)
{
    return (uint32_t(voice.end_high & 0x1FFF) << 16) | (voice.end_low & 0xFE00);
}

uint32_t pitch_step(const Gf1Voice& voice)
{
    return voice.frequency >> 1;  // whole samples in bits 9.., a 9-bit fraction below
}

bool voice_moves(const Gf1Voice& voice)
{
    return !(voice.control & (VC_STOPPED | VC_STOP)) && pitch_step(voice) != 0;
}

bool ramp_runs(const Gf1Voice& voice)
{
    return !(voice.volume_control & (VC_STOPPED | VC_STOP)) && (voice.ramp_rate & 0x3F) != 0;
}

// Frames until the position crosses the bound it moves towards.
uint32_t frames_to_wave_bound(const Gf1Voice& voice)
{
    uint32_t step = pitch_step(voice);
    if (voice.control & VC_BACKWARD) {
        uint32_t distance = (voice.position - start_position(voice)) & POSITION_MASK;
        return distance / step + 1;
    }
    uint32_t distance = (end_position(voice) - voice.position) & POSITION_MASK;
    return distance == 0 ? 1 : (distance + step - 1) / step;
}

uint32_t ramp_period(const Gf1Voice& voice)
{
    return RAMP_PERIOD[voice.ramp_rate >> 6];
}

uint32_t frames_to_ramp_update(const Gf1Voice& voice)
{
    // A rate written while the ramp runs may give a period shorter than the
    // frames already counted: the update is then due at the next frame.
    uint32_t period = ramp_period(voice);
    return voice.ramp_phase < period ? period - voice.ramp_phase : 1;
}

// Frames until the ramp reaches its bound.
uint32_t frames_to_ramp_bound(const Gf1Voice& voice)
{
    uint32_t step = voice.ramp_rate & 0x3F;
    int volume = voice.volume;
    int bound = (voice.volume_control & VC_BACKWARD) ? voice.ramp_low << 4 : voice.ramp_high << 4;
    int distance = (voice.volume_control & VC_BACKWARD) ? volume - bound : bound - volume;
    uint32_t updates = distance <= 0 ? 1 : (uint32_t(distance) + step - 1) / step;
    return frames_to_ramp_update(voice) + (updates - 1) * ramp_period(voice);
}

void reach_wave_bound(Gf1Voice& voice)
{
    uint32_t start = start_position(voice);
    uint32_t end = end_position(voice);
    uint32_t length = (end - start) & POSITION_MASK;
    bool backward = (voice.control & VC_BACKWARD) != 0;
    uint32_t overshoot = backward ? (start - voice.position) & POSITION_MASK
                                  : (voice.position - end) & POSITION_MASK;
    if (voice.control & VC_IRQ)
        voice.wave_pending = true;
    if (voice.control & VC_LOOP) {
        if (length == 0) {
            voice.position = start;
            return;
        }
        overshoot %= length;
        if (voice.control & VC_BIDIR) {
            voice.position = backward ? start + overshoot : end - overshoot;
            voice.control ^= VC_BACKWARD;
        } else {
            voice.position = backward ? end - overshoot : start + overshoot;
        }
        voice.position &= POSITION_MASK;
    } else if (!(voice.volume_control & RC_ROLLOVER)) {
        voice.control |= VC_STOPPED;
        voice.position = backward ? start : end;
    }
    // With rollover the voice runs on past the bound.
}

// The update that reaches the ramp's bound, out of line so that the steps
// short of it (far the most) run through a short function.
__attribute__((noinline)) void ramp_reach_bound(Gf1Voice& voice, bool down, int low, int high)
{
    voice.volume = uint16_t(down ? low : high);
    if (voice.volume_control & VC_IRQ)
        voice.ramp_pending = true;
    if (voice.volume_control & VC_LOOP) {
        if (voice.volume_control & VC_BIDIR)
            voice.volume_control ^= VC_BACKWARD;
        else
            voice.volume = uint16_t(down ? high : low);
    } else {
        voice.volume_control |= VC_STOPPED;
    }
}

void ramp_update(Gf1Voice& voice)
{
    voice.ramp_phase = 0;
    int step = voice.ramp_rate & 0x3F;
    int low = voice.ramp_low << 4;
    int high = voice.ramp_high << 4;
    bool down = (voice.volume_control & VC_BACKWARD) != 0;
    int volume = down ? int(voice.volume) - step : int(voice.volume) + step;
    bool reached = down ? volume <= low : volume >= high;
    if (reached)
        ramp_reach_bound(voice, down, low, high);
    else
        voice.volume = uint16_t(volume);
}

Gains voice_gains(const Gf1Voice& voice)
{
    const Tables& t = tables();
    return mixing::gains_at(t.amplitude, voice.volume, t.balance[voice.balance]);
}

// One segment: constant volume, no bound crossed before its last frame.
void mix_segment(const Gf1Card& card, Gf1Voice& voice, float* mix, uint32_t frames, bool moves)
{
    Gains gains = voice_gains(voice);
    bool wide = (voice.control & VC_16BIT) != 0;
    bool backward = (voice.control & VC_BACKWARD) != 0;
    uint32_t step = pitch_step(voice);
    if (gains.left == 0.0f && gains.right == 0.0f) {
        if (moves) {  // silent, but the position still moves
            uint32_t distance = frames * step;
            voice.position = (backward ? voice.position - distance : voice.position + distance) & POSITION_MASK;
        }
        return;
    }
    const uint8_t* memory = card.memory.data();
    if (!moves) {  // a stopped voice holds its value
        float s = wide ? sample_at<Words16>(memory, voice.position) : sample_at<Bytes8>(memory, voice.position);
        if (s == 0.0f)
            return;
        mixing::mix_held_run(s, mix, frames, gains);
        return;
    }
    voice.position = frames < mixing::SHORT_RUN_FRAMES
                         ? mixing::mix_moving_frame_by_frame(memory, wide, backward, voice.position, step, mix,
                                                             frames, gains)
                         : mixing::mix_moving_run(memory, wide, backward, voice.position, step, mix, frames, gains);
}

// A ramp at the fastest rate steps the volume every frame, so each of its
// frames would be a segment of its own. Frames whose step leaves the ramp
// short of its bound, and whose position stays short of the wave bound,
// go through one loop instead, with the values the segments would give: a
// frame sounds the sample at its position with its volume, then both
// move. (Where the segments skip a silent frame, this adds its zero: the
// mix, begun at +0, never turns -0, so a zero added leaves it as it is.)
void mix_steady_ramp(const uint8_t* memory, Gf1Voice& voice, float* mix, uint32_t frames, bool moves)
{
    int ramp_step = voice.ramp_rate & 0x3F;
    int volume_step = (voice.volume_control & VC_BACKWARD) ? -ramp_step : ramp_step;
    uint32_t step = moves ? pitch_step(voice) : 0;
    bool backward = (voice.control & VC_BACKWARD) != 0;
    const Tables& t = tables();
    mixing::mix_ramp_run(memory, (voice.control & VC_16BIT) != 0, backward, voice.position, step, mix, frames,
                         t.amplitude, voice.volume, volume_step, t.balance[voice.balance]);
    uint32_t frame_step = backward ? 0u - step : step;
    voice.position = (voice.position + frames * frame_step) & POSITION_MASK;
    voice.volume = uint16_t(voice.volume + int(frames) * volume_step);
    voice.ramp_phase = 0;
}

// How many frames from here mix_steady_ramp may take (0 if none).
uint32_t steady_ramp_frames(const Gf1Voice& voice, uint32_t frames, uint32_t to_wave_bound)
{
    if (ramp_period(voice) != 1)
        return 0;
    // With a period of one frame, the frames to the ramp's bound are its
    // updates; the last one reaches it.
    uint32_t steady = frames_to_ramp_bound(voice) - 1;
    if (to_wave_bound - 1 < steady)
        steady = to_wave_bound - 1;
    return frames < steady ? frames : steady;
}

// Silent and standing still: nothing can change in this block.
bool voice_idle(const Gf1Voice& voice)
{
    return !voice_moves(voice) && !ramp_runs(voice) && voice.volume == 0;
}

// Out of line, so that the voices that sit idle (most of them, in most
// songs) cost card_render a test each and not the set-up of this loop.
__attribute__((noinline)) void render_voice(const Gf1Card& card, Gf1Voice& voice, float* mix, uint32_t frames)
{
    uint32_t done = 0;
    // Frames still to the wave bound after a segment that ended short of it
    // (a ramp update); 0 when it has to be worked out. Position and step
    // move together, so it is exactly what frames_to_wave_bound would give,
    // without the division in every frame of a ramp.
    uint32_t known_to_bound = 0;
    while (done < frames) {
        bool moves = voice_moves(voice);
        bool ramps = ramp_runs(voice);
        if (voice_idle(voice))
            return;
        uint32_t to_bound = !moves ? NO_BOUND : known_to_bound ? known_to_bound : frames_to_wave_bound(voice);
        if (ramps) {
            uint32_t steady = steady_ramp_frames(voice, frames - done, to_bound);
            if (steady > 0) {
                mix_steady_ramp(card.memory.data(), voice, mix + 2 * done, steady, moves);
                done += steady;
                known_to_bound = moves ? to_bound - steady : 0;
                continue;
            }
        }
        uint32_t to_update = ramps ? frames_to_ramp_update(voice) : NO_BOUND;
        uint32_t segment = frames - done;
        if (to_bound < segment)
            segment = to_bound;
        if (to_update < segment)
            segment = to_update;
        mix_segment(card, voice, mix + 2 * done, segment, moves);
        done += segment;
        known_to_bound = moves && segment < to_bound ? to_bound - segment : 0;
        if (segment == to_bound)
            reach_wave_bound(voice);
        if (ramps) {
            voice.ramp_phase = uint16_t(voice.ramp_phase + segment);
            if (segment == to_update)
                ramp_update(voice);
        }
    }
}

// Whether the position crosses the bound it moves towards within the next
// frame: frames_to_wave_bound is 1, without its division.
bool reaches_wave_bound_next(const Gf1Voice& voice)
{
    uint32_t step = pitch_step(voice);
    if (voice.control & VC_BACKWARD)
        return ((voice.position - start_position(voice)) & POSITION_MASK) < step;
    return ((end_position(voice) - voice.position) & POSITION_MASK) <= step;
}

// One frame of a voice, as render_voice gives it: the sample at the
// position with the volume, then the position's step and bound, then the
// ramp's frame. (A silent frame adds zeros, which leave the mix as it is.)
void render_frame(const uint8_t* memory, Gf1Voice& voice, float* mix)
{
    Gains gains = voice_gains(voice);
    float s = (voice.control & VC_16BIT) ? sample_at<Words16>(memory, voice.position)
                                         : sample_at<Bytes8>(memory, voice.position);
    mix[0] += s * gains.left;
    mix[1] += s * gains.right;
    if (voice_moves(voice)) {
        bool reaches = reaches_wave_bound_next(voice);
        uint32_t step = pitch_step(voice);
        voice.position = ((voice.control & VC_BACKWARD) ? voice.position - step : voice.position + step) & POSITION_MASK;
        if (reaches)
            reach_wave_bound(voice);
    }
    if (ramp_runs(voice)) {
        uint32_t phase = voice.ramp_phase + 1u;
        if (phase >= ramp_period(voice))
            ramp_update(voice);
        else
            voice.ramp_phase = uint16_t(phase);
    }
}

// Renders of a few frames (most of them: the system's register writes
// during a tick come a frame or so apart) cost render_voice's set-up more
// than their frames; a frame at a time, they need none.
constexpr uint32_t SHORT_RENDER_FRAMES = 8;

// A voice that is not idle, for a few frames.
void render_voice_frame_by_frame(const uint8_t* memory, Gf1Voice& voice, float* mix, uint32_t frames)
{
    render_frame(memory, voice, mix);
    for (uint32_t i = 1; i < frames && !voice_idle(voice); ++i)
        render_frame(memory, voice, mix + 2 * i);
}

// Frames until the first voice raises a cause that the PC would see as a
// new edge (NO_BOUND if none will).
uint32_t frames_to_visible_interrupt(const Gf1Card& card)
{
    bool wave_seen = (card.visible_causes & IRQ_WAVE) != 0;
    bool ramp_seen = (card.visible_causes & IRQ_RAMP) != 0;
    uint32_t first = NO_BOUND;
    for (uint8_t v = 0; v < card.active_voices; ++v) {
        const Gf1Voice& voice = card.voices[v];
        if (!wave_seen && (voice.control & VC_IRQ) && voice_moves(voice)) {
            uint32_t frames = frames_to_wave_bound(voice);
            if (frames < first)
                first = frames;
        }
        if (!ramp_seen && (voice.volume_control & VC_IRQ) && ramp_runs(voice)) {
            uint32_t frames = frames_to_ramp_bound(voice);
            if (frames < first)
                first = frames;
        }
    }
    return first;
}

// A ramp that runs but only brings the volume to where it already stands:
// its one update sets the stopped bit, and nothing else changes.
bool ramp_stands_still(const Gf1Voice& voice)
{
    if (!ramp_runs(voice) || (voice.volume_control & (VC_LOOP | VC_IRQ)))
        return false;
    int bound = (voice.volume_control & VC_BACKWARD) ? voice.ramp_low << 4 : voice.ramp_high << 4;
    return voice.volume == bound;
}

// Whether the ramp changes what the voice sounds like from now on.
bool ramp_heard(const Gf1Voice& voice)
{
    return ramp_runs(voice) && !ramp_stands_still(voice);
}

// The voice with the registers it does not use as it stands cleared, so
// two states that sound alike compare equal.
Gf1Voice sound_form(Gf1Voice voice)
{
    bool moves = voice_moves(voice);
    bool ramps = ramp_heard(voice);
    if (!moves && !ramps && voice.volume == 0) {
        Gf1Voice silent{};
        silent.wave_pending = voice.wave_pending;
        silent.ramp_pending = voice.ramp_pending;
        return silent;
    }
    if (!moves) {  // it holds the sample at its position
        voice.control &= VC_16BIT;
        voice.frequency = 0;
        voice.start_high = voice.start_low = voice.end_high = voice.end_low = 0;
    }
    if (!ramps) {
        voice.volume_control &= moves ? RC_ROLLOVER : 0;
        voice.ramp_rate = voice.ramp_low = voice.ramp_high = 0;
        voice.ramp_phase = 0;
    }
    return voice;
}

// The bytes of a voice's members: they fill its start without a gap (the
// last one ends where their sizes add up to), so two voices are equal
// exactly when these bytes are, as integers' and bools' bytes compare as
// their values do. One wide compare, where the members' operator== makes
// seventeen, on every voice register the system writes.
constexpr size_t VOICE_BYTES = sizeof(Gf1Voice::control) + sizeof(Gf1Voice::volume_control) +
                               sizeof(Gf1Voice::frequency) + sizeof(Gf1Voice::position) +
                               4 * sizeof(Gf1Voice::start_high) + sizeof(Gf1Voice::volume) +
                               4 * sizeof(Gf1Voice::ramp_rate) + sizeof(Gf1Voice::ramp_phase) +
                               2 * sizeof(Gf1Voice::wave_pending);
static_assert(offsetof(Gf1Voice, ramp_pending) + sizeof(bool) == VOICE_BYTES, "no gap between the members");
static_assert(sizeof(Gf1Voice) == 28, "a member added to Gf1Voice joins VOICE_BYTES");

bool same_voice(const Gf1Voice& a, const Gf1Voice& b)
{
    return std::memcmp(&a, &b, VOICE_BYTES) == 0;
}

// The commonest changes the GF1 layer makes on a tick: the volume control
// of a ramp that has ended written again with its stop bits, a ramp
// started to where the volume already stands, the rate and bounds of the
// next ramp written while none runs. Where the two states differ in
// nothing but the ramp's registers and the ramp is heard in neither, only
// the rollover bit of the volume control is heard, as sound_form has it;
// this answers without making the two forms.
bool ramp_unheard_in_both(const Gf1Voice& a, const Gf1Voice& b)
{
    if (ramp_heard(a) || ramp_heard(b) || ((a.volume_control ^ b.volume_control) & RC_ROLLOVER))
        return false;
    Gf1Voice a_with_ramp_of_b = a;
    a_with_ramp_of_b.volume_control = b.volume_control;
    a_with_ramp_of_b.ramp_rate = b.ramp_rate;
    a_with_ramp_of_b.ramp_low = b.ramp_low;
    a_with_ramp_of_b.ramp_high = b.ramp_high;
    a_with_ramp_of_b.ramp_phase = b.ramp_phase;
    return same_voice(a_with_ramp_of_b, b);
}

bool interrupts_reach_pc(const Gf1Card& card)
{
    return (card.reset & RESET_IRQ) && (card.mix_control & MIX_LATCHES) && card_irq_line(card) != 0;
}

}  // namespace

uint32_t card_render(Gf1Card& card, float* mix, uint32_t count)
{
    if (!card.present || !(card.reset & RESET_RUN))
        return count;  // held in reset: voices silent and frozen
    // A voice raises its interrupt at the earliest in the first frame, so a
    // run of one frame needs no look ahead.
    if (count > 1 && interrupts_reach_pc(card)) {
        uint32_t first = frames_to_visible_interrupt(card);
        if (first < count)
            count = first;
    }
    const uint8_t* memory = card.memory.data();
    Gf1Voice* voices = card.voices;
    for (uint32_t v = 0, active = card.active_voices; v < active; ++v) {
        Gf1Voice& voice = voices[v];
        if (voice_idle(voice))
            continue;  // nothing about it changes, its flags neither
        if (count < SHORT_RENDER_FRAMES)
            render_voice_frame_by_frame(memory, voice, mix, count);
        else
            render_voice(card, voice, mix, count);
        if (voice.wave_pending || voice.ramp_pending) {
            card.wave_pending_voices |= uint32_t(voice.wave_pending) << v;
            card.ramp_pending_voices |= uint32_t(voice.ramp_pending) << v;
        }
    }
    return count;
}

uint32_t card_frames_before_flag(const Gf1Card& card)
{
    uint32_t first = NO_BOUND;
    for (uint8_t v = 0; v < card.active_voices; ++v) {
        const Gf1Voice& voice = card.voices[v];
        if ((voice.control & VC_IRQ) && voice_moves(voice))
            first = std::min(first, frames_to_wave_bound(voice));
        if ((voice.volume_control & VC_IRQ) && ramp_runs(voice))
            first = std::min(first, frames_to_ramp_bound(voice));
    }
    return first == NO_BOUND ? NO_FLAG_AHEAD : first - 1;
}

bool card_voices_read_memory(const Gf1Card& card)
{
    for (uint8_t v = 0; v < card.active_voices; ++v) {
        const Gf1Voice& voice = card.voices[v];
        if (voice_moves(voice) || ramp_runs(voice) || voice.volume != 0)
            return true;
    }
    return false;
}

bool card_voices_sound_alike(const Gf1Voice& a, const Gf1Voice& b)
{
    return same_voice(a, b) || ramp_unheard_in_both(a, b) || same_voice(sound_form(a), sound_form(b));
}

bool card_frames_change_read(const Gf1Card& card, Gf1Voice& voice, uint8_t reg, uint64_t now_ns)
{
    if (now_ns < card.next_frame_ns)
        return false;  // no frame waits
    switch (reg) {
    case 0x80:  // a bound stops a voice without a loop and turns a two-way loop
        return voice_moves(voice) && (!(voice.control & VC_LOOP) || (voice.control & VC_BIDIR));
    case 0x8A: case 0x8B:
        return voice_moves(voice);
    case 0x89: case 0x8D:
        if (!ramp_runs(voice))
            return false;
        if (!ramp_stands_still(voice))
            return true;
        if (card_frames_waiting(card, now_ns) >= frames_to_ramp_update(voice))
            ramp_update(voice);  // as the frames would: stopped, the volume where it was
        return false;
    default:
        return false;
    }
}

void card_output(const Gf1Card& card, const float* mix, int16_t* out, uint32_t count)
{
    bool sounding = card.present && (card.reset & RESET_RUN) && (card.reset & RESET_DAC) &&
                    !(card.mix_control & MIX_LINE_OUT_OFF);
    if (!sounding) {
        std::memset(out, 0, count * 2 * sizeof(int16_t));
        return;
    }
    mixing::output_samples(mix, out, count * 2);
}

}  // namespace machine
