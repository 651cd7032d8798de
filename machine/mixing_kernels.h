// The card's mixing kernels: the loops that add a voice's run of frames
// into the mix, and the one that turns the mix into the line output's
// samples. The voices' behaviour (gf1_voices.cpp) decides the runs: a run
// crosses no loop bound before its last frame and keeps one volume, but
// for a ramp that steps every frame.
//
// The kernels are compiled on their own, with the options that let their
// loops vectorise (see CMakeLists.txt), and where the processor has AVX2
// some take loops written out for it. Whatever the path, every frame comes
// out as the plain loop a frame (or a sample) at a time makes it, to the
// last bit; those loops are here too, the reference the kernels' tests
// compare with.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "machine/gf1_card.h"

namespace machine::mixing {

constexpr uint32_t ADDRESS_MASK = 0xFFFFF;
constexpr uint32_t FRACTION_MASK = (1u << POSITION_FRACTION_BITS) - 1;
constexpr float FRACTION_SCALE = 1.0f / float(1u << POSITION_FRACTION_BITS);

struct Gains {
    float left, right;
};

// ---------------------------------------------------------------- shared helpers
//
// Each file that includes these has its own copy, compiled with that
// file's options, and inlines it: given one copy merged from both files,
// the link-time optimisation inlines it in fewer places (a render then runs
// some 0.1 % more instructions).
namespace {

// The gains of a 12-bit volume: its amplitude (from the table of all 4096,
// see gf1_voices.cpp), under the mix's headroom, to left and right by the
// balance's gains.
inline Gains gains_at(const float* amplitude, uint16_t volume, Gains balance)
{
    float a = amplitude[volume & 0xFFF] * CARD_MIX_HEADROOM;
    return Gains{a * balance.left, a * balance.right};
}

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
inline float interpolate(int32_t first, int32_t second, uint32_t fraction)
{
    float s0 = float(first) * Fetch::SCALE;
    float s1 = float(second) * Fetch::SCALE;
    return s0 + (s1 - s0) * float(fraction) * FRACTION_SCALE;
}

// The sample a voice sounds at a position (20.9 fixed point, in the voice's
// address form).
template <typename Fetch>
inline float sample_at(const uint8_t* memory, uint32_t position)
{
    int32_t first, second;
    Fetch::pair(memory, position >> POSITION_FRACTION_BITS, first, second);
    return interpolate<Fetch>(first, second, position & FRACTION_MASK);
}

// A frame at a time: the runs the card renders while the system pokes its
// ports are a frame or two long, and for them the kernels' loops cost more
// than they save. This is also the reference the kernels are held to.
template <typename Fetch>
inline uint32_t mix_frame_by_frame(const uint8_t* memory, uint32_t position, uint32_t frame_step, float* mix,
                                   uint32_t frames, Gains gains)
{
    for (uint32_t i = 0; i < frames; ++i) {
        float s = sample_at<Fetch>(memory, (position + i * frame_step) & POSITION_MASK);
        mix[2 * i] += s * gains.left;
        mix[2 * i + 1] += s * gains.right;
    }
    return (position + frames * frame_step) & POSITION_MASK;
}

// The same for a voice's run as mix_moving_run takes it; that kernel takes
// this way itself for short runs.
inline uint32_t mix_moving_frame_by_frame(const uint8_t* memory, bool wide, bool backward, uint32_t position,
                                          uint32_t step, float* mix, uint32_t frames, Gains gains)
{
    // Positions wrap at 29 bits, so stepping back is adding the step's negative.
    uint32_t frame_step = backward ? 0u - step : step;
    return wide ? mix_frame_by_frame<Words16>(memory, position, frame_step, mix, frames, gains)
                : mix_frame_by_frame<Bytes8>(memory, position, frame_step, mix, frames, gains);
}

}  // namespace

// Runs shorter than this take the frame-at-a-time loop.
constexpr uint32_t SHORT_RUN_FRAMES = 8;

// ---------------------------------------------------------------- kernels

// A moving voice's run: `frames` frames from `position`, stepping `step`
// (a 9-bit fraction below whole samples) forwards or backwards, each frame's
// sample added into the interleaved stereo mix with the gains. Returns the
// position after the run.
uint32_t mix_moving_run(const uint8_t* memory, bool wide, bool backward, uint32_t position, uint32_t step,
                        float* mix, uint32_t frames, Gains gains);
// A stopped voice's run: it holds the sample `held`.
void mix_held_run(float held, float* mix, uint32_t frames, Gains gains);
// A run under a ramp that steps the volume every frame: frame i sounds the
// sample at position + i steps with the gains of volume + i * volume_step.
// Position and volume after the run are the caller's to work out.
void mix_ramp_run(const uint8_t* memory, bool wide, bool backward, uint32_t position, uint32_t step, float* mix,
                  uint32_t frames, const float* amplitude, int volume, int volume_step, Gains balance);
// The mix to the line output's 16-bit samples, interleaved stereo: each
// clipped, then rounded half away from zero.
void output_samples(const float* mix, int16_t* out, uint32_t samples);

// ---------------------------------------------------------------- the reference

// mix_ramp_run's plain form, a frame at a time (mix_moving_run's is
// mix_moving_frame_by_frame above; output_samples keeps its own for the
// samples its vectors leave).
void mix_ramp_frame_by_frame(const uint8_t* memory, bool wide, bool backward, uint32_t position, uint32_t step,
                             float* mix, uint32_t frames, const float* amplitude, int volume, int volume_step,
                             Gains balance);

}  // namespace machine::mixing
