// The GF1's voices: positions, loops, volume ramps and the mix.
//
// Each voice is rendered a block at a time in segments: a segment ends
// where the position crosses a loop bound or the volume ramp steps, so the
// inner loops run without tests (a ramp that steps every frame runs its
// frames between the bounds in one loop instead). Order within one frame:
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
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "machine/gf1_card.h"
#include "machine/vector_loops.h"

namespace machine {
namespace {

constexpr uint32_t NO_BOUND = std::numeric_limits<uint32_t>::max();
constexpr uint32_t ADDRESS_MASK = 0xFFFFF;
constexpr uint32_t FRACTION_MASK = (1u << POSITION_FRACTION_BITS) - 1;
constexpr float FRACTION_SCALE = 1.0f / float(1u << POSITION_FRACTION_BITS);

constexpr float HEADROOM = CARD_MIX_HEADROOM;

// Ramp update period in frames, by rate bits 6-7.
constexpr uint32_t RAMP_PERIOD[4] = {1, 8, 64, 512};

// Balance 0..15 to left and right gains: the constant-power law measured on
// an emulated card (volume 0xF00, peaks around 16300 at the hard sides),
// normalised; 0 and 15 are the hard sides themselves.
constexpr float MEASURED_FULL = 16300.0f;
constexpr float MEASURED_LEFT[16] = {MEASURED_FULL, 15744, 15156, 14554, 13938, 13312, 12608, 11882,
                                     11136, 10294, 9414, 8402, 7278, 5942, 4202, 0};
static_assert(MEASURED_LEFT[7] > MEASURED_LEFT[8], "balance 7 leans a little to the left");

struct Gains {
    float left, right;
};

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

// ---------------------------------------------------------------- sample fetch

// A fetch gives the two samples either side of an address as integers, and
// the factor that scales them to 16-bit range.
struct Bytes8 {
    static constexpr float SCALE = 256.0f;
    // One 32-bit load holds both bytes (the card memory has guard bytes
    // behind its end for it); a load of words, unlike one of bytes, lets the
    // mixing loop vectorise.
    static void pair(const uint8_t* memory, uint32_t address, int32_t& first, int32_t& second)
    {
        static_assert(std::endian::native == std::endian::little, "the first byte is the word's low byte");
        uint32_t word;
        std::memcpy(&word, memory + (address & ADDRESS_MASK), sizeof word);
        first = int8_t(word);
        second = int8_t(word >> 8);
    }
};

// 16-bit voices address words inside a 256 KB bank (bits 18-19).
struct Words16 {
    static constexpr float SCALE = 1.0f;
    static uint32_t byte_address(uint32_t address)
    {
        return (address & 0xC0000) | ((address & 0x1FFFF) << 1);
    }
    static int32_t word(const uint8_t* memory, uint32_t byte)
    {
        return int16_t(uint16_t(memory[byte] | (memory[byte + 1] << 8)));
    }
    static void pair(const uint8_t* memory, uint32_t address, int32_t& first, int32_t& second)
    {
        first = word(memory, byte_address(address));
        second = word(memory, byte_address((address & 0xC0000) | ((address + 1) & 0x1FFFF)));
    }
};

// Linear interpolation between two samples by a 9-bit fraction.
template <typename Fetch>
float interpolate(int32_t first, int32_t second, uint32_t fraction)
{
    float s0 = float(first) * Fetch::SCALE;
    float s1 = float(second) * Fetch::SCALE;
    return s0 + (s1 - s0) * float(fraction) * FRACTION_SCALE;
}

template <typename Fetch>
float sample_at(const uint8_t* memory, uint32_t position)
{
    int32_t first, second;
    Fetch::pair(memory, position >> POSITION_FRACTION_BITS, first, second);
    return interpolate<Fetch>(first, second, position & FRACTION_MASK);
}

// Frames worked per pass of the mixing loops. A pass first fetches the two
// samples and the fraction of each of its frames (from the position the
// frame has, so no position is carried from frame to frame), then
// interpolates and adds into the mix. For 8-bit voices both loops vectorise
// (see -fopt-info-vec), with the same arithmetic per frame as one at a time;
// one loop doing both does not (g++ 12 finds no vector type for the mix
// beside the fetch). Processors with AVX2 run clones of the two that gather
// in hardware and work eight frames at once; AVX2 brings no fused
// multiply-add, so every frame still rounds as it does in the plain build.
// On those processors 8-bit voices that step at most two samples a frame
// (nearly all of them) take the byte windows further down instead: the
// passes serve 16-bit voices, larger steps, runs near the ends of card
// memory and processors without AVX2.
constexpr uint32_t MIX_PASS_FRAMES = 256;
constexpr uint32_t SHORT_RUN_FRAMES = 8;

// g++ adds an AVX2 clone of the two pass loops and picks one at run time;
// clang (the fuzz build) cannot clone templates and keeps the plain loops.
#if defined(__clang__)
#define PASS_CLONES
#else
#define PASS_CLONES __attribute__((target_clones("avx2", "default")))
#endif

struct FetchedPass {
    int32_t first[MIX_PASS_FRAMES];
    int32_t second[MIX_PASS_FRAMES];
    uint32_t fraction[MIX_PASS_FRAMES];
};

template <typename Fetch>
PASS_CLONES void fetch_pass(const uint8_t* __restrict memory, uint32_t position, uint32_t frame_step, uint32_t frames,
                FetchedPass& __restrict fetched)
{
    for (uint32_t i = 0; i < frames; ++i) {
        uint32_t at = (position + i * frame_step) & POSITION_MASK;
        Fetch::pair(memory, at >> POSITION_FRACTION_BITS, fetched.first[i], fetched.second[i]);
        fetched.fraction[i] = at & FRACTION_MASK;
    }
}

template <typename Fetch>
PASS_CLONES void mix_pass(const FetchedPass& __restrict fetched, uint32_t frames, float* __restrict mix, Gains gains)
{
    for (uint32_t i = 0; i < frames; ++i) {
        float s = interpolate<Fetch>(fetched.first[i], fetched.second[i], fetched.fraction[i]);
        mix[2 * i] += s * gains.left;
        mix[2 * i + 1] += s * gains.right;
    }
}

// The long runs, a pass at a time. Kept out of line so that the short runs,
// by far the most, do not set up the passes' buffer on every call.
template <typename Fetch>
__attribute__((noinline)) uint32_t mix_in_passes(const uint8_t* memory, uint32_t position, uint32_t frame_step,
                                                 float* mix, uint32_t frames, Gains gains)
{
    FetchedPass fetched;
    while (frames > 0) {
        uint32_t pass = frames < MIX_PASS_FRAMES ? frames : MIX_PASS_FRAMES;
        fetch_pass<Fetch>(memory, position, frame_step, pass, fetched);
        mix_pass<Fetch>(fetched, pass, mix, gains);
        position = (position + pass * frame_step) & POSITION_MASK;
        mix += 2 * pass;
        frames -= pass;
    }
    return position;
}

// A frame at a time: the runs the card renders while the system pokes its
// ports are a frame or two long, and for them the passes cost more than
// they save.
template <typename Fetch>
uint32_t mix_frame_by_frame(const uint8_t* memory, uint32_t position, uint32_t frame_step, float* mix,
                            uint32_t frames, Gains gains)
{
    for (uint32_t i = 0; i < frames; ++i) {
        float s = sample_at<Fetch>(memory, (position + i * frame_step) & POSITION_MASK);
        mix[2 * i] += s * gains.left;
        mix[2 * i + 1] += s * gains.right;
    }
    return (position + frames * frame_step) & POSITION_MASK;
}

// ------------------------------------------- 8-bit voices through byte windows
//
// An 8-bit voice that steps at most two samples a frame finds the bytes of
// eight frames in sixteen bytes after (forwards) or before (backwards) its
// first frame's, and one that steps at most 477/512 of a sample, those of
// sixteen frames: one load of those and one byte shuffle stand in for eight
// or sixteen gathered loads, which the processor works through one at a
// time. The shuffle lays each frame's two bytes side by side, so one
// multiply-add of the pair by (512 - fraction, fraction) gives
//     first * 512 + (second - first) * fraction,
// twice the interpolated sample. That is exactly the value the float steps
// of interpolate<Bytes8> round to: each of them is exact there (the
// difference times the fraction needs 17 bits, the sum 18, a float holds
// 24), so the sample here is the integer halved, and halving the gains in
// its place changes no product (a power of two scales a float exactly).
// The add into the mix is the same one.
#if defined(AVX2_LOOPS)
constexpr uint32_t WINDOW_FRAMES = 8;
constexpr uint32_t WIDE_WINDOW_FRAMES = 16;
constexpr uint32_t WINDOW_BYTES = 16;
constexpr uint32_t WINDOW_MOST_STEP = 2u << POSITION_FRACTION_BITS;
// Sixteen frames from any fraction end at most 14 samples on: 511 + 15 * 477
// is below 15 * 512.
constexpr uint32_t WIDE_WINDOW_MOST_STEP = 477;
// Where a backward window starts before the first frame's byte: its frames
// lie up to 14 samples below it.
constexpr uint32_t BACKWARD_LEAD = 14;
static_assert(SHORT_RUN_FRAMES >= WINDOW_FRAMES, "a run long enough for the passes fills a window");

// Every window of the run lies inside card memory and the run's position
// does not wrap, so the windows need no masks.
template <bool Backward>
bool windows_fit(uint32_t position, uint32_t step, uint32_t frames)
{
    uint64_t distance = uint64_t(frames) * step;
    uint64_t window = uint64_t(WINDOW_BYTES) << POSITION_FRACTION_BITS;
    if (Backward)
        return position >= distance + window;
    return position + distance + window <= uint64_t(CARD_MEMORY_MAX) << POSITION_FRACTION_BITS;
}

// Each frame's distance from a group's first, in 16-bit lanes: the frames
// in the order 0 1 4 5 8 9 12 13, 2 3 6 7 10 11 14 15, so that the samples
// of the first (or last) four of each 128-bit lane, doubled for left and
// right, fall in the mix's order. At most 15 steps of two samples: 16
// bits hold it.
__attribute__((target("avx2"))) __m256i window_frame_offsets(uint32_t step)
{
    const __m256i order = _mm256_setr_epi16(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    return _mm256_mullo_epi16(order, _mm256_set1_epi16(int16_t(step)));
}

// The byte pairs of the sixteen frames from `position` on (as far as the
// window holds them), in the order above, and the frames' fractions in
// 16-bit lanes.
template <bool Backward>
__attribute__((target("avx2"))) void shuffle_window(const uint8_t* memory, uint32_t position, __m256i frame_offsets,
                                                    __m256i& pairs, __m256i& fractions)
{
    constexpr uint32_t LEAD = Backward ? BACKWARD_LEAD : 0;
    // Each frame's position from the first one's whole sample.
    __m256i first_fraction = _mm256_set1_epi16(int16_t(position & FRACTION_MASK));
    __m256i relative = Backward ? _mm256_sub_epi16(first_fraction, frame_offsets)
                                : _mm256_add_epi16(first_fraction, frame_offsets);
    // A frame's window index i, as the shuffle's byte pair (i, i + 1).
    __m256i samples = _mm256_srai_epi16(relative, POSITION_FRACTION_BITS);
    __m256i control = _mm256_add_epi16(_mm256_mullo_epi16(samples, _mm256_set1_epi16(0x0101)),
                                       _mm256_set1_epi16(int16_t(0x0100 + LEAD * 0x0101)));
    const uint8_t* window = memory + (position >> POSITION_FRACTION_BITS) - LEAD;
    __m256i bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)));
    pairs = _mm256_shuffle_epi8(bytes, control);
    fractions = _mm256_and_si256(relative, _mm256_set1_epi16(int16_t(FRACTION_MASK)));
}

// What frames 0-7 (or, Later, 8-15) of the window add to the mix's sixteen
// values for them: the pairs and the weights (512 - fraction, fraction)
// both unpacked from the first (or last) four frames of each lane. The
// gains are halved and in the mix's order, for the first four frames and
// for the next four.
template <bool Later>
__attribute__((target("avx2"))) void window_addends(__m256i pair_bytes, __m256i fractions, __m256 low_gains,
                                                    __m256 high_gains, __m256& low, __m256& high)
{
    __m256i bytes_twice =
        Later ? _mm256_unpackhi_epi8(pair_bytes, pair_bytes) : _mm256_unpacklo_epi8(pair_bytes, pair_bytes);
    __m256i pairs = _mm256_srai_epi16(bytes_twice, 8);  // each byte, sign-extended
    __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(1 << POSITION_FRACTION_BITS), fractions);
    __m256i weights = Later ? _mm256_unpackhi_epi16(rest, fractions) : _mm256_unpacklo_epi16(rest, fractions);
    __m256 doubled = _mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, weights));
    low = _mm256_mul_ps(_mm256_unpacklo_ps(doubled, doubled), low_gains);
    high = _mm256_mul_ps(_mm256_unpackhi_ps(doubled, doubled), high_gains);
}

__attribute__((target("avx2"))) void add_to_mix(float* mix, __m256 addend)
{
    _mm256_storeu_ps(mix, _mm256_add_ps(_mm256_loadu_ps(mix), addend));
}

// Adds the first `count` of the eight values only: the masked load and
// store leave the values behind the run alone and touch no memory there.
__attribute__((target("avx2"))) void add_to_mix(float* mix, __m256 addend, int count)
{
    __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_maskstore_ps(mix, mask, _mm256_add_ps(_mm256_maskload_ps(mix, mask), addend));
}

// The run's frames sixteen at a time where the step allows, then eight at
// a time; the last group, if the run does not fill it, adds only its own
// frames.
template <bool Backward>
__attribute__((target("avx2"))) uint32_t mix_byte_windows(const uint8_t* memory, uint32_t position, uint32_t step,
                                                          float* mix, uint32_t frames, Gains gains)
{
    uint32_t frame_step = Backward ? 0u - step : step;
    const __m256i frame_offsets = window_frame_offsets(step);
    const __m256 halved_gains = _mm256_setr_ps(gains.left * 0.5f, gains.right * 0.5f, gains.left * 0.5f,
                                               gains.right * 0.5f, gains.left * 0.5f, gains.right * 0.5f,
                                               gains.left * 0.5f, gains.right * 0.5f);
    __m256i pairs, fractions;
    __m256 low, high;
    uint32_t left = frames;
    if (step <= WIDE_WINDOW_MOST_STEP) {
        for (; left >= WIDE_WINDOW_FRAMES; left -= WIDE_WINDOW_FRAMES) {
            shuffle_window<Backward>(memory, position, frame_offsets, pairs, fractions);
            window_addends<false>(pairs, fractions, halved_gains, halved_gains, low, high);
            add_to_mix(mix, low);
            add_to_mix(mix + 8, high);
            window_addends<true>(pairs, fractions, halved_gains, halved_gains, low, high);
            add_to_mix(mix + 16, low);
            add_to_mix(mix + 24, high);
            position = (position + WIDE_WINDOW_FRAMES * frame_step) & POSITION_MASK;
            mix += 2 * WIDE_WINDOW_FRAMES;
        }
    }
    for (; left >= WINDOW_FRAMES; left -= WINDOW_FRAMES) {
        shuffle_window<Backward>(memory, position, frame_offsets, pairs, fractions);
        window_addends<false>(pairs, fractions, halved_gains, halved_gains, low, high);
        add_to_mix(mix, low);
        add_to_mix(mix + 8, high);
        position = (position + WINDOW_FRAMES * frame_step) & POSITION_MASK;
        mix += 2 * WINDOW_FRAMES;
    }
    if (left > 0) {
        shuffle_window<Backward>(memory, position, frame_offsets, pairs, fractions);
        window_addends<false>(pairs, fractions, halved_gains, halved_gains, low, high);
        add_to_mix(mix, low, int(2 * left));
        add_to_mix(mix + 8, high, int(2 * left) - 8);
        position = (position + left * frame_step) & POSITION_MASK;
    }
    return position;
}

// A ramp's gains for eight frames from `volume` on, as gains_at gives them,
// halved and in the mix's order for frames 0-3 and 4-7.
__attribute__((target("avx2"))) void ramp_halved_gains(const float* amplitude, int volume, int volume_step,
                                                       Gains balance, __m256& low, __m256& high)
{
    __m256i volumes = _mm256_add_epi32(_mm256_set1_epi32(volume),
                                       _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                          _mm256_set1_epi32(volume_step)));
    __m256i indices = _mm256_and_si256(volumes, _mm256_set1_epi32(0xFFF));
    __m256 amplitudes = _mm256_mul_ps(_mm256_i32gather_ps(amplitude, indices, 4), _mm256_set1_ps(HEADROOM));
    __m256 half = _mm256_set1_ps(0.5f);
    __m256 left = _mm256_mul_ps(_mm256_mul_ps(amplitudes, _mm256_set1_ps(balance.left)), half);
    __m256 right = _mm256_mul_ps(_mm256_mul_ps(amplitudes, _mm256_set1_ps(balance.right)), half);
    // Within each lane: frames 0 1 (4 5) and 2 3 (6 7), left and right in turn.
    __m256 first = _mm256_unpacklo_ps(left, right);
    __m256 second = _mm256_unpackhi_ps(left, right);
    low = _mm256_permute2f128_ps(first, second, 0x20);
    high = _mm256_permute2f128_ps(first, second, 0x31);
}

// The frames of a ramp that steps every frame (see mix_steady_ramp), eight
// at a time, each with its own gains; the last group, if the run does not
// fill it, adds only its own frames.
template <bool Backward>
__attribute__((target("avx2"))) void mix_ramp_windows(const uint8_t* memory, uint32_t position, uint32_t step,
                                                      float* mix, uint32_t frames, int volume, int volume_step,
                                                      Gains balance)
{
    uint32_t frame_step = Backward ? 0u - step : step;
    const __m256i frame_offsets = window_frame_offsets(step);
    const float* amplitude = tables().amplitude;
    __m256i pairs, fractions;
    __m256 low_gains, high_gains, low, high;
    uint32_t left = frames;
    for (;; left -= WINDOW_FRAMES) {
        shuffle_window<Backward>(memory, position, frame_offsets, pairs, fractions);
        ramp_halved_gains(amplitude, volume, volume_step, balance, low_gains, high_gains);
        window_addends<false>(pairs, fractions, low_gains, high_gains, low, high);
        if (left < WINDOW_FRAMES) {
            add_to_mix(mix, low, int(2 * left));
            add_to_mix(mix + 8, high, int(2 * left) - 8);
            return;
        }
        add_to_mix(mix, low);
        add_to_mix(mix + 8, high);
        if (left == WINDOW_FRAMES)
            return;
        position = (position + WINDOW_FRAMES * frame_step) & POSITION_MASK;
        volume += int(WINDOW_FRAMES) * volume_step;
        mix += 2 * WINDOW_FRAMES;
    }
}
#endif

template <typename Fetch, bool Backward>
uint32_t mix_moving(const uint8_t* memory, uint32_t position, uint32_t step, float* mix, uint32_t frames,
                    Gains gains)
{
    // Positions wrap at 29 bits, so stepping back is adding the step's negative.
    uint32_t frame_step = Backward ? 0u - step : step;
    if (frames < SHORT_RUN_FRAMES)
        return mix_frame_by_frame<Fetch>(memory, position, frame_step, mix, frames, gains);
#if defined(AVX2_LOOPS)
    if (std::is_same_v<Fetch, Bytes8> && step <= WINDOW_MOST_STEP && processor_has_avx2() &&
        windows_fit<Backward>(position, step, frames)) {
        return mix_byte_windows<Backward>(memory, position, step, mix, frames, gains);
    }
#endif
    return mix_in_passes<Fetch>(memory, position, frame_step, mix, frames, gains);
}

Gains gains_at(const Tables& t, uint16_t volume, Gains balance)
{
    float amplitude = t.amplitude[volume & 0xFFF] * HEADROOM;
    return Gains{amplitude * balance.left, amplitude * balance.right};
}

Gains voice_gains(const Gf1Voice& voice)
{
    const Tables& t = tables();
    return gains_at(t, voice.volume, t.balance[voice.balance]);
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
        for (uint32_t i = 0; i < frames; ++i) {
            mix[2 * i] += s * gains.left;
            mix[2 * i + 1] += s * gains.right;
        }
        return;
    }
    if (wide)
        voice.position = backward ? mix_moving<Words16, true>(memory, voice.position, step, mix, frames, gains)
                                  : mix_moving<Words16, false>(memory, voice.position, step, mix, frames, gains);
    else
        voice.position = backward ? mix_moving<Bytes8, true>(memory, voice.position, step, mix, frames, gains)
                                  : mix_moving<Bytes8, false>(memory, voice.position, step, mix, frames, gains);
}

// A ramp at the fastest rate steps the volume every frame, so each of its
// frames would be a segment of its own. Frames whose step leaves the ramp
// short of its bound, and whose position stays short of the wave bound,
// go through one loop instead, with the values the segments would give: a
// frame sounds the sample at its position with its volume, then both
// move. (Where the segments skip a silent frame, this adds its zero: the
// mix, begun at +0, never turns -0, so a zero added leaves it as it is.)
template <typename Fetch>
void mix_steady_ramp(const uint8_t* memory, Gf1Voice& voice, float* mix, uint32_t frames, bool moves)
{
    int ramp_step = voice.ramp_rate & 0x3F;
    int volume_step = (voice.volume_control & VC_BACKWARD) ? -ramp_step : ramp_step;
    uint32_t step = moves ? pitch_step(voice) : 0;
    uint32_t frame_step = (voice.control & VC_BACKWARD) ? 0u - step : step;
    uint32_t position = voice.position;
    int volume = voice.volume;
    const Tables& t = tables();
    Gains balance = t.balance[voice.balance];
#if defined(AVX2_LOOPS)
    // As for a moving voice's run (see mix_moving), long runs of 8-bit
    // voices take the byte windows.
    bool backward = (voice.control & VC_BACKWARD) != 0;
    if (std::is_same_v<Fetch, Bytes8> && frames >= SHORT_RUN_FRAMES && step <= WINDOW_MOST_STEP &&
        processor_has_avx2() &&
        (backward ? windows_fit<true>(position, step, frames) : windows_fit<false>(position, step, frames))) {
        if (backward)
            mix_ramp_windows<true>(memory, position, step, mix, frames, volume, volume_step, balance);
        else
            mix_ramp_windows<false>(memory, position, step, mix, frames, volume, volume_step, balance);
        position = (position + frames * frame_step) & POSITION_MASK;
        volume += int(frames) * volume_step;
        frames = 0;
    }
#endif
    for (uint32_t i = 0; i < frames; ++i) {
        Gains gains = gains_at(t, uint16_t(volume), balance);
        float s = sample_at<Fetch>(memory, position);
        mix[2 * i] += s * gains.left;
        mix[2 * i + 1] += s * gains.right;
        position = (position + frame_step) & POSITION_MASK;
        volume += volume_step;
    }
    voice.position = position;
    voice.volume = uint16_t(volume);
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
                if (voice.control & VC_16BIT)
                    mix_steady_ramp<Words16>(card.memory.data(), voice, mix + 2 * done, steady, moves);
                else
                    mix_steady_ramp<Bytes8>(card.memory.data(), voice, mix + 2 * done, steady, moves);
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

// The mix to a 16-bit sample: clipped, then rounded half away from zero.
int16_t output_sample(float mixed)
{
    float s = std::min(std::max(mixed, -32768.0f), 32767.0f);
    return int16_t(s + std::copysign(0.5f, s));
}

#if defined(AVX2_LOOPS)
// Eight samples as output_sample makes them, in 32-bit integers before the
// pack that saturates them to 16 bits. Written out because the compiler,
// left to vectorise the plain loop, moves the clipping past the conversion
// and blends 16-bit results, at five times the instructions. The same
// steps, but the clipping is the pack's: a mix beyond the 16-bit range,
// plus or minus the half, truncates to an integer beyond it as well, which
// the pack takes to the same bound as the clip would. The conversion is
// exact for every mix the voices can make (see the assertion). The half
// takes the sign by a mask, the conversion truncates.
static_assert(CARD_VOICES_MAX * 32768.0f * HEADROOM < 2147483648.0f,
              "the largest mix converts to a 32-bit integer without overflow");
__attribute__((target("avx2"))) __m256i rounded_eight(const float* mix)
{
    __m256 s = _mm256_loadu_ps(mix);
    __m256 half = _mm256_or_ps(_mm256_set1_ps(0.5f), _mm256_and_ps(s, _mm256_set1_ps(-0.0f)));
    return _mm256_cvttps_epi32(_mm256_add_ps(s, half));
}

// Sixteen samples at a time, as far as whole groups go; returns the samples
// done.
__attribute__((target("avx2"))) uint32_t output_in_vectors(const float* mix, int16_t* out, uint32_t samples)
{
    uint32_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        // The pack works within 128-bit lanes; the permute puts the
        // quarters back in order.
        __m256i packed = _mm256_packs_epi32(rounded_eight(mix + i), rounded_eight(mix + i + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return i;
}
#endif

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
    uint32_t samples = count * 2;
    uint32_t done = 0;
#if defined(AVX2_LOOPS)
    if (processor_has_avx2())
        done = output_in_vectors(mix, out, samples);
#endif
    for (uint32_t i = done; i < samples; ++i)
        out[i] = output_sample(mix[i]);
}

}  // namespace machine
