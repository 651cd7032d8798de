// The file sink's rate converter (audio_sinks.h): where each output frame
// falls among the input frames, and the interpolation there.
#include <algorithm>
#include <cstdint>

#include "host/audio_sinks.h"

// The vector loop is built on x86-64 with any compiler and runs where the
// processor has AVX2.
#if defined(__x86_64__)
#include <immintrin.h>
#define AVX2_LOOPS 1
#endif

namespace host {
namespace {

// How many of the positions first, first + step, first + 2 * step, ... lie
// before `end`.
uint64_t positions_before(uint64_t end, uint64_t first, uint32_t step)
{
    return first >= end ? 0 : (end - first + step - 1) / step;
}

// The output frame `fraction` / `output_rate` of the way from input frame
// `from` to input frame `to`.
inline void interpolate(const int16_t* from, const int16_t* to, uint64_t fraction, uint32_t output_rate,
                        int16_t* out)
{
    for (int c = 0; c < 2; ++c) {
        int64_t a = from[c], b = to[c];
        out[c] = int16_t(a + (b - a) * int64_t(fraction) / int64_t(output_rate));
    }
}

#if defined(AVX2_LOOPS)
bool processor_has_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Every n below 2^32 divided by FILE_RATE, rounded down, is
// n * FILE_RATE_RECIPROCAL >> 47: the reciprocal (2^47 / 44100 rounded up)
// exceeds the exact one by 19372 / 44100 / 2^47, which adds less than
// 2^32 * 19372 / 44100 / 2^47 < 1 / 44100 to n / 44100, never enough to
// reach the next integer.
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
    const uint32_t output_rate = OutputRate != 0 ? OutputRate : output_rate_;
    if (!have_previous_) {
        if (count == 0)
            return 0;
        previous_[0] = frames[0];
        previous_[1] = frames[1];
        have_previous_ = true;
        frames += 2;
        --count;
    }
    // Output frame k lies at phase_ + k * input_rate after previous_; those
    // before frames[0] (output_rate on) lie between previous_ and it, the
    // others between two frames of the block, before its last frame.
    uint64_t end = uint64_t(count) * output_rate;
    uint64_t total = positions_before(end, phase_, input_rate);
    uint64_t after_previous = positions_before(std::min<uint64_t>(end, output_rate), phase_, input_rate);
    uint64_t k = 0;
    for (; k < after_previous; ++k)
        interpolate(previous_, frames, phase_ + k * input_rate, output_rate, out + 2 * k);
#if defined(AVX2_LOOPS)
    if (OutputRate == FILE_RATE && input_rate < FILE_RATE && count >= WINDOW_FRAMES && count < VECTOR_FRAMES_MAX &&
        vectors_ && processor_has_avx2()) {
        uint64_t groups = (total - k) / 4;
        convert_in_vectors(frames, count, phase_ + k * input_rate - output_rate, input_rate, groups, out + 2 * k);
        k += 4 * groups;
    }
#endif
    for (; k < total; ++k) {
        uint64_t position = phase_ + k * input_rate - output_rate;
        uint64_t whole = position / output_rate;
        const int16_t* from = frames + 2 * whole;
        interpolate(from, from + 2, position - whole * output_rate, output_rate, out + 2 * k);
    }
    phase_ = phase_ + total * input_rate - end;
    if (count > 0) {
        previous_[0] = frames[2 * count - 2];
        previous_[1] = frames[2 * count - 1];
    }
    return total;
}

}  // namespace host
