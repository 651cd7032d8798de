// The mixing kernels (see mixing_kernels.h), compiled with options of their
// own: the loops here are written to vectorise.
#include "machine/mixing_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "machine/vector_loops.h"

namespace machine::mixing {
namespace {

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


// A frame at a time, the volume stepping with the position.
template <typename Fetch>
void ramp_frame_by_frame(const uint8_t* memory, uint32_t position, uint32_t frame_step, float* mix,
                         uint32_t frames, const float* amplitude, int volume, int volume_step, Gains balance)
{
    for (uint32_t i = 0; i < frames; ++i) {
        Gains gains = gains_at(amplitude, uint16_t(volume), balance);
        float s = sample_at<Fetch>(memory, position);
        mix[2 * i] += s * gains.left;
        mix[2 * i + 1] += s * gains.right;
        position = (position + frame_step) & POSITION_MASK;
        volume += volume_step;
    }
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
    __m256 amplitudes =
        _mm256_mul_ps(_mm256_i32gather_ps(amplitude, indices, 4), _mm256_set1_ps(CARD_MIX_HEADROOM));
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
                                                      float* mix, uint32_t frames, const float* amplitude,
                                                      int volume, int volume_step, Gains balance)
{
    uint32_t frame_step = Backward ? 0u - step : step;
    const __m256i frame_offsets = window_frame_offsets(step);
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
static_assert(CARD_VOICES_MAX * 32768.0f * CARD_MIX_HEADROOM < 2147483648.0f,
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

uint32_t mix_moving_run(const uint8_t* memory, bool wide, bool backward, uint32_t position, uint32_t step,
                        float* mix, uint32_t frames, Gains gains)
{
    if (wide)
        return backward ? mix_moving<Words16, true>(memory, position, step, mix, frames, gains)
                        : mix_moving<Words16, false>(memory, position, step, mix, frames, gains);
    return backward ? mix_moving<Bytes8, true>(memory, position, step, mix, frames, gains)
                    : mix_moving<Bytes8, false>(memory, position, step, mix, frames, gains);
}

void mix_held_run(float held, float* mix, uint32_t frames, Gains gains)
{
    for (uint32_t i = 0; i < frames; ++i) {
        mix[2 * i] += held * gains.left;
        mix[2 * i + 1] += held * gains.right;
    }
}

void mix_ramp_run(const uint8_t* memory, bool wide, bool backward, uint32_t position, uint32_t step, float* mix,
                  uint32_t frames, const float* amplitude, int volume, int volume_step, Gains balance)
{
#if defined(AVX2_LOOPS)
    // As for a moving voice's run (see mix_moving), long runs of 8-bit
    // voices take the byte windows.
    if (!wide && frames >= SHORT_RUN_FRAMES && step <= WINDOW_MOST_STEP && processor_has_avx2() &&
        (backward ? windows_fit<true>(position, step, frames) : windows_fit<false>(position, step, frames))) {
        if (backward)
            mix_ramp_windows<true>(memory, position, step, mix, frames, amplitude, volume, volume_step, balance);
        else
            mix_ramp_windows<false>(memory, position, step, mix, frames, amplitude, volume, volume_step, balance);
        return;
    }
#endif
    mix_ramp_frame_by_frame(memory, wide, backward, position, step, mix, frames, amplitude, volume, volume_step,
                            balance);
}

void output_samples(const float* mix, int16_t* out, uint32_t samples)
{
    uint32_t done = 0;
#if defined(AVX2_LOOPS)
    if (processor_has_avx2())
        done = output_in_vectors(mix, out, samples);
#endif
    for (uint32_t i = done; i < samples; ++i)
        out[i] = output_sample(mix[i]);
}

void mix_ramp_frame_by_frame(const uint8_t* memory, bool wide, bool backward, uint32_t position, uint32_t step,
                             float* mix, uint32_t frames, const float* amplitude, int volume, int volume_step,
                             Gains balance)
{
    uint32_t frame_step = backward ? 0u - step : step;
    if (wide)
        ramp_frame_by_frame<Words16>(memory, position, frame_step, mix, frames, amplitude, volume, volume_step,
                                     balance);
    else
        ramp_frame_by_frame<Bytes8>(memory, position, frame_step, mix, frames, amplitude, volume, volume_step,
                                    balance);
}

}  // namespace machine::mixing
