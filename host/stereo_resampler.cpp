// The file sink's rate converter (audio_sinks.h): where each output frame
// falls among the input frames, and the interpolation there.
#include <cstdint>

#include "host/audio_sinks.h"
#include "machine/vector_loops.h"

namespace host {
namespace {

// Appends at `written` the output frames between each of the input frames
// from `frames` to `end` and the frame before it (`before` for the first),
// and returns the end of them. `phase`, carried on, is the next output frame's
// position after the frame before, in units of 1 / output_rate of an input
// frame. Inline: the machine's blocks are often a few frames long, where a
// call would cost as much as the conversion.
template <uint32_t OutputRate>
inline int16_t* interpolate_frames(const int16_t* before, const int16_t* frames, const int16_t* end,
                                   uint32_t input_rate, uint32_t runtime_output_rate, uint64_t& phase,
                                   int16_t* written)
{
    const uint32_t output_rate = OutputRate != 0 ? OutputRate : runtime_output_rate;
    int16_t previous[2] = {before[0], before[1]};
    for (const int16_t* current = frames; current != end; current += 2) {
        while (phase < output_rate) {
            for (int c = 0; c < 2; ++c) {
                int64_t a = previous[c], b = current[c];
                *written++ = int16_t(a + (b - a) * int64_t(phase) / int64_t(output_rate));
            }
            phase += input_rate;
        }
        phase -= output_rate;
        previous[0] = current[0];
        previous[1] = current[1];
    }
    return written;
}

#if defined(AVX2_LOOPS)
using machine::processor_has_avx2;

// Every n below 2^32 divided by FILE_RATE, rounded down, is
// n * FILE_RATE_RECIPROCAL >> 47: the reciprocal (2^47 / 44100 rounded up)
// exceeds the exact one by 19372 / 44100 / 2^47, which adds less than
// 2^32 * 19372 / 44100 / 2^47 < 1 / 44100 to n / 44100: never enough to
// reach the next integer, which n / 44100 lies at least 1 / 44100 below.
constexpr uint32_t FILE_RATE_RECIPROCAL = 3191326267u;
constexpr int FILE_RATE_RECIPROCAL_SHIFT = 47;
static_assert(uint64_t(FILE_RATE_RECIPROCAL) * FILE_RATE - (uint64_t(1) << FILE_RATE_RECIPROCAL_SHIFT) < (1u << 15));
static_assert(uint64_t(FILE_RATE_RECIPROCAL) * FILE_RATE > (uint64_t(1) << FILE_RATE_RECIPROCAL_SHIFT));

// The eight unsigned lanes divided by FILE_RATE, rounded down. The multiply
// takes the even lanes; the odd ones are shifted down to it and their
// quotients back up.
__attribute__((target("avx2"))) __m256i divided_by_file_rate(__m256i n)
{
    const __m256i reciprocal = _mm256_set1_epi32(int32_t(FILE_RATE_RECIPROCAL));
    __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, reciprocal), FILE_RATE_RECIPROCAL_SHIFT);
    __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(n, 32), reciprocal);
    return _mm256_blend_epi32(even, _mm256_srli_epi64(odd, FILE_RATE_RECIPROCAL_SHIFT - 32), 0xAA);
}

// Blocks the vector loop takes: their frame indices fit its 32-bit lanes,
// and they hold a window of frames.
constexpr uint32_t VECTOR_FRAMES_MAX = 1u << 30;
constexpr uint32_t WINDOW_FRAMES = 8;

// Output frames at FILE_RATE four at a time, `groups` of them, from an input
// rate below it: the first at `position` (in units of 1 / FILE_RATE of an
// input frame after frames[0]), each the next `step` on, all before the
// last of the block's `count` frames. Each frame's position is kept as its
// whole input frames and fraction, which step by the group's four steps.
__attribute__((target("avx2"))) void convert_in_vectors(const int16_t* frames, uint32_t count, uint64_t position,
                                                        uint32_t step, uint64_t groups, int16_t* out)
{
    // Each output frame's whole input frames and fraction, twice (for
    // left and right).
    alignas(32) int32_t wholes[8], fractions[8];
    for (uint32_t i = 0; i < 4; ++i) {
        uint64_t at = position + i * step;
        wholes[2 * i] = wholes[2 * i + 1] = int32_t(at / FILE_RATE);
        fractions[2 * i] = fractions[2 * i + 1] = int32_t(at % FILE_RATE);
    }
    __m256i whole = _mm256_load_si256(reinterpret_cast<const __m256i*>(wholes));
    __m256i fraction = _mm256_load_si256(reinterpret_cast<const __m256i*>(fractions));
    const __m256i whole_step = _mm256_set1_epi32(int32_t(4 * step / FILE_RATE));
    const __m256i fraction_step = _mm256_set1_epi32(int32_t(4 * step % FILE_RATE));
    const __m256i rate = _mm256_set1_epi32(int32_t(FILE_RATE));
    const __m256i rate_less_one = _mm256_set1_epi32(int32_t(FILE_RATE - 1));
    // A group's input frames are picked from a window of eight, which starts
    // at its first output frame's first input frame or, near the end of the
    // block, at the block's last eight. The four output frames lie within
    // three input frames (each step is under one), so their input frames
    // and the next ones fit in five; every one lies before the block's last.
    const __m256i and_next = _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1);
    const __m256i last_window = _mm256_set1_epi32(int32_t(count - WINDOW_FRAMES));
    // Each output frame's two input frames (left, right, left, right) as
    // (left, left, right, right), so that one multiply-add by 16-bit pairs
    // (-1, 1) gives the two differences in 32 bits, one by (1, 0) the two
    // first samples.
    const __m256i by_channel =
        _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13,
                         10, 11, 14, 15);
    const __m256i difference = _mm256_set1_epi32(0x0001FFFF);
    const __m256i first = _mm256_set1_epi32(1);
    for (int16_t* end = out + 8 * groups; out != end; out += 8) {
        __m256i window_start = _mm256_min_epu32(_mm256_broadcastd_epi32(_mm256_castsi256_si128(whole)), last_window);
        const int16_t* window = frames + 2 * size_t(uint32_t(_mm256_cvtsi256_si32(window_start)));
        __m256i pick = _mm256_add_epi32(_mm256_sub_epi32(whole, window_start), and_next);
        __m256i pairs = _mm256_shuffle_epi8(
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window)), pick),
            by_channel);
        __m256i differences = _mm256_madd_epi16(pairs, difference);
        // The difference times the fraction, divided with its sign aside:
        // below 65536 * 44100, the product fits 32 bits unsigned.
        __m256i magnitudes = _mm256_mullo_epi32(_mm256_abs_epi32(differences), fraction);
        __m256i steps = _mm256_sign_epi32(divided_by_file_rate(magnitudes), differences);
        // Every sample lies between its two frames' samples: the pack
        // never saturates.
        __m256i samples = _mm256_add_epi32(_mm256_madd_epi16(pairs, first), steps);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_packs_epi32(_mm256_castsi256_si128(samples), _mm256_extracti128_si256(samples, 1)));
        whole = _mm256_add_epi32(whole, whole_step);
        fraction = _mm256_add_epi32(fraction, fraction_step);
        __m256i carried = _mm256_cmpgt_epi32(fraction, rate_less_one);
        fraction = _mm256_sub_epi32(fraction, _mm256_and_si256(carried, rate));
        whole = _mm256_sub_epi32(whole, carried);
    }
}
#endif

}  // namespace

size_t StereoResampler::convert_block(const int16_t* frames, uint32_t count, uint32_t input_rate, int16_t* out)
{
    if (output_rate_ == FILE_RATE)
        return convert_to<FILE_RATE>(frames, count, input_rate, out);
    return convert_to<0>(frames, count, input_rate, out);
}

template <uint32_t OutputRate>
size_t StereoResampler::convert_to(const int16_t* frames, uint32_t count, uint32_t input_rate, int16_t* out)
{
    if (!have_previous_) {
        if (count == 0)
            return 0;
        previous_[0] = frames[0];
        previous_[1] = frames[1];
        have_previous_ = true;
        frames += 2;
        --count;
    }
    const int16_t* before = previous_;
    uint32_t first = 0;
    int16_t* written = out;
#if defined(AVX2_LOOPS)
    if (OutputRate == FILE_RATE && input_rate < FILE_RATE && count >= WINDOW_FRAMES && count < VECTOR_FRAMES_MAX &&
        vectors_ && processor_has_avx2()) {
        // The output frames up to frames[0] as always; then those before
        // the block's last frame four at a time (their positions now count
        // from frames[0]); the rest as always, from the input frame that
        // the next one follows.
        written = interpolate_frames<OutputRate>(before, frames, frames + 2, input_rate, output_rate_, phase_, written);
        uint64_t end = uint64_t(count - 1) * FILE_RATE;
        uint64_t groups = phase_ < end ? (end - phase_ + input_rate - 1) / input_rate / 4 : 0;
        convert_in_vectors(frames, count, phase_, input_rate, groups, written);
        written += 8 * groups;
        uint64_t position = phase_ + 4 * groups * input_rate;
        first = uint32_t(position / FILE_RATE) + 1;
        before = frames + 2 * (first - 1);
        phase_ = position % FILE_RATE;
    }
#endif
    written = interpolate_frames<OutputRate>(before, frames + 2 * size_t(first), frames + 2 * size_t(count), input_rate,
                                             output_rate_, phase_, written);
    if (count > 0) {
        previous_[0] = frames[2 * count - 2];
        previous_[1] = frames[2 * count - 1];
    }
    return size_t(written - out) / 2;
}

}  // namespace host
