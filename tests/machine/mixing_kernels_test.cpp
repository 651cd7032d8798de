// The mixing kernels against their plain form: whichever way a kernel takes
// (a frame at a time, passes, byte windows of eight or sixteen frames),
// every value must be the reference's to the last bit, and a run must end
// at the reference's position. (The output kernel is held to its rounding
// law in card_output_test.cpp.) The cases sit either side of
// the lengths and steps where the ways change, and at the ends of card
// memory, where the windows must not reach.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/mixing_kernels.h"

using namespace machine;
using namespace machine::mixing;

namespace {

constexpr uint32_t MEMORY_END = CARD_MEMORY_MAX;

std::vector<uint8_t> noisy_memory()
{
    std::vector<uint8_t> memory(CARD_MEMORY_MAX + CARD_MEMORY_GUARD, 0);
    uint32_t seed = 2024;
    for (uint32_t i = 0; i < CARD_MEMORY_MAX; ++i) {
        seed = seed * 1103515245 + 12345;
        memory[i] = uint8_t(seed >> 16);
    }
    return memory;
}

// A mix that already holds something, so a kernel that stores where it
// should add shows; the values behind the run's must stay as they are.
constexpr uint32_t BEHIND_RUN = 32;

std::vector<float> started_mix(uint32_t frames)
{
    std::vector<float> mix(2 * frames + BEHIND_RUN);
    for (uint32_t i = 0; i < mix.size(); ++i)
        mix[i] = float(int(i % 97) - 48) * 3.25f;
    return mix;
}

// The first value that differs in any bit, or -1.
int first_difference(const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return int(i);
    return -1;
}

// Whole samples in the voice's address form, with a fraction.
uint32_t position_of(uint32_t sample, uint32_t fraction)
{
    return ((sample << POSITION_FRACTION_BITS) | fraction) & POSITION_MASK;
}

struct RunCase {
    uint32_t sample, fraction;  // where the run starts
    bool wide, backward;
};

const RunCase RUN_CASES[] = {
    {5000, 0, false, false},
    {5000, 301, false, true},
    {7000, 511, false, false},             // a group's last frame as far on as the step allows
    {7000, 0, false, true},                // ... or as far back
    {MEMORY_END - 40, 17, false, false},   // the windows would reach past the end
    {30, 400, false, true},                // ... or below address 0
    {MEMORY_END - 3000, 0, false, false},  // long runs run off the end and wrap
    {0x21000, 99, true, false},
    {0x5FFF0, 0, true, false},             // across the end of a 16-bit bank
    {0x40008, 5, true, true},              // back across the start of one
};
// Steps (in 1/512 of a sample) either side of the windows' limits (477 for
// sixteen frames, two samples for eight), and beyond them.
constexpr uint32_t STEPS[] = {0, 1, 102, 477, 478, 512, 1024, 1025, 3000};
// Lengths either side of the short runs, the windows' groups and a pass.
constexpr uint32_t LENGTHS[] = {1, 7, 8, 9, 15, 16, 17, 23, 31, 256, 257, 700};

TEST(MixingKernels, AMovingRunAddsWhatTheFrameByFrameLoopAdds)
{
    const std::vector<uint8_t> memory = noisy_memory();
    const Gains gains{0.8125f, 0.21875f};
    for (const RunCase& c : RUN_CASES) {
        for (uint32_t step : STEPS) {
            for (uint32_t frames : LENGTHS) {
                const uint32_t start = position_of(c.sample, c.fraction);
                std::vector<float> kernel = started_mix(frames), reference = kernel;
                uint32_t kernel_end =
                    mix_moving_run(memory.data(), c.wide, c.backward, start, step, kernel.data(), frames, gains);
                uint32_t reference_end = mix_moving_frame_by_frame(memory.data(), c.wide, c.backward, start, step,
                                                                   reference.data(), frames, gains);
                EXPECT_EQ(first_difference(kernel, reference), -1)
                    << "from " << c.sample << (c.wide ? ", 16-bit" : ", 8-bit")
                    << (c.backward ? ", backwards" : "") << ", step " << step << ", " << frames << " frames";
                EXPECT_EQ(kernel_end, reference_end) << "from " << c.sample << ", step " << step << ", " << frames;
            }
        }
    }
}

TEST(MixingKernels, ARampRunAddsWhatTheFrameByFrameLoopAdds)
{
    const std::vector<uint8_t> memory = noisy_memory();
    std::vector<float> amplitude(4096);
    for (int v = 0; v < 4096; ++v)
        amplitude[v] = v == 0 ? 0.0f : std::exp2(float(v - 4095) / 256.0f);
    const Gains balance{0.6875f, 0.71875f};
    struct Ramp {
        int volume, volume_step;
    } ramps[] = {{0x400, 5}, {0xF00, -63}, {0x010, 1}, {0xFF0, -1}};
    for (const RunCase& c : RUN_CASES) {
        for (uint32_t step : {0u, 350u, 477u, 478u, 1024u, 1500u}) {
            for (uint32_t frames : LENGTHS) {
                for (const Ramp& r : ramps) {
                    const uint32_t start = position_of(c.sample, c.fraction);
                    std::vector<float> kernel = started_mix(frames), reference = kernel;
                    mix_ramp_run(memory.data(), c.wide, c.backward, start, step, kernel.data(), frames,
                                 amplitude.data(), r.volume, r.volume_step, balance);
                    mix_ramp_frame_by_frame(memory.data(), c.wide, c.backward, start, step, reference.data(), frames,
                                            amplitude.data(), r.volume, r.volume_step, balance);
                    EXPECT_EQ(first_difference(kernel, reference), -1)
                        << "from " << c.sample << (c.wide ? ", 16-bit" : ", 8-bit")
                        << (c.backward ? ", backwards" : "") << ", step " << step << ", " << frames
                        << " frames, volume " << r.volume << " by " << r.volume_step;
                }
            }
        }
    }
}

}  // namespace
