// The file sink's rate converter against the conversion written out from
// its definition, over card rates, other rates, rate changes and every way
// of cutting the frames into blocks; with the vector loop and the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "host/audio_sinks.h"

namespace {

using Samples = std::vector<int16_t>;  // interleaved stereo frames

// Full-range noise, or (when `every_difference`) pairs of frames whose
// left samples differ by each value from -65535 to 65535 in turn, the right
// ones by the same negated: the extremes of the interpolation's product.
Samples test_frames(uint32_t frames, uint32_t seed, bool every_difference)
{
    Samples samples(2 * size_t(frames));
    for (uint32_t i = 0; i < frames; ++i) {
        if (every_difference) {
            int32_t difference = int32_t(i / 2) % 131071 - 65535;
            int32_t from = difference >= 0 ? -32768 : 32767;
            int32_t left = i % 2 == 0 ? from : from + difference;
            samples[2 * i] = int16_t(left);
            samples[2 * i + 1] = int16_t(-1 - left);
        } else {
            for (int c = 0; c < 2; ++c) {
                seed = seed * 1103515245u + 12345u;
                samples[2 * i + c] = int16_t(seed >> 8);
            }
        }
    }
    return samples;
}

// One run of frames at one input rate, after `anchor` (the last frame
// converted before the run, or the run's own first one): output frame k
// lies k * input_rate / output_rate frames after the anchor, as long as that
// is before the run's last frame, and is the frame before it plus the
// difference to the next times the fraction, truncated toward zero.
void convert_run(const int16_t* anchor, const Samples& run, uint32_t input_rate, uint32_t output_rate, Samples& out)
{
    auto frame = [&](uint64_t i) { return i == 0 ? anchor : run.data() + 2 * (i - 1); };
    uint64_t last = run.size() / 2;
    for (uint64_t position = 0; position / output_rate < last; position += input_rate) {
        uint64_t whole = position / output_rate;
        int64_t fraction = int64_t(position % output_rate);
        for (int c = 0; c < 2; ++c) {
            int64_t a = frame(whole)[c], b = frame(whole + 1)[c];
            out.push_back(int16_t(a + (b - a) * fraction / int64_t(output_rate)));
        }
    }
}

struct RateRun {
    uint32_t input_rate;
    uint32_t frames;
};

struct ConversionCase {
    const char* name;
    uint32_t output_rate;
    std::vector<RateRun> runs;
    // The block sizes the runs are cut into, taken in turn.
    std::vector<uint32_t> blocks;
    bool every_difference = false;
};

const std::vector<uint32_t> MACHINE_BLOCKS = {1024};
// Single frames, empty blocks, blocks shorter and longer than the vector
// loop's window, and uneven ones.
const std::vector<uint32_t> MIXED_BLOCKS = {1, 0, 7, 8, 9, 300, 2, 1023, 3, 33, 5000};

const ConversionCase CONVERSION_CASES[] = {
    {"ThirtyTwoVoicesInMachineBlocks", host::FILE_RATE, {{19293, 30000}}, MACHINE_BLOCKS},
    {"SixteenVoicesInMixedBlocks", host::FILE_RATE, {{38587, 30000}}, MIXED_BLOCKS},
    {"AllInOneBlock", host::FILE_RATE, {{30870, 30000}}, {30000}},
    {"VoiceCountChanges", host::FILE_RATE, {{19293, 5000}, {38587, 7000}, {30870, 3}, {20580, 6000}}, MIXED_BLOCKS},
    {"RatesNearTheFileRate", host::FILE_RATE, {{44099, 9000}, {44101, 9000}, {43000, 9000}}, MIXED_BLOCKS},
    {"VerySlowInput", host::FILE_RATE, {{1, 12}, {7, 20}}, {1, 2, 5}},
    {"FasterInput", host::FILE_RATE, {{48000, 9000}, {96000, 9000}, {1000000, 9000}}, MIXED_BLOCKS},
    {"EveryDifference", host::FILE_RATE, {{19293, 2 * 131071}}, MACHINE_BLOCKS, true},
    {"EveryDifferenceNearTheFileRate", host::FILE_RATE, {{44000, 2 * 131071}}, MIXED_BLOCKS, true},
    {"AnotherOutputRate", 48000, {{44100, 9000}, {19293, 9000}, {96000, 9000}}, MIXED_BLOCKS},
    {"EveryDifferenceAtAnotherOutputRate", 8000, {{6000, 2 * 131071}}, MIXED_BLOCKS, true},
};

void PrintTo(const ConversionCase& conversion, std::ostream* os)
{
    *os << conversion.name;
}

class StereoResamplerConversion : public ::testing::TestWithParam<std::tuple<ConversionCase, bool>> {};

TEST_P(StereoResamplerConversion, GivesTheDefinedFramesWhateverTheBlocks)
{
    const auto& [conversion, vectors] = GetParam();
    host::StereoResampler resampler(conversion.output_rate, vectors);
    Samples converted, expected;
    Samples anchor;  // the last frame of the run before
    size_t next_block = 0;
    uint32_t seed = 1;
    for (const RateRun& run : conversion.runs) {
        Samples frames = test_frames(run.frames, seed++, conversion.every_difference);
        for (uint32_t done = 0; done < run.frames;) {
            uint32_t block = std::min(conversion.blocks[next_block++ % conversion.blocks.size()], run.frames - done);
            // Each block in its own buffer, so that a sanitizer build sees
            // any read past its end.
            Samples own(frames.begin() + 2 * done, frames.begin() + 2 * (done + block));
            resampler.convert(own.data(), block, run.input_rate, converted);
            done += block;
        }
        if (anchor.empty()) {  // the first run starts from its own first frame
            anchor.assign(frames.begin(), frames.begin() + 2);
            frames.erase(frames.begin(), frames.begin() + 2);
        }
        convert_run(anchor.data(), frames, run.input_rate, conversion.output_rate, expected);
        anchor.assign(frames.end() - 2, frames.end());
    }
    ASSERT_EQ(converted.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(converted[i], expected[i]) << "sample " << i << " (frame " << i / 2 << ")";
}

INSTANTIATE_TEST_SUITE_P(Cases, StereoResamplerConversion,
                         ::testing::Combine(::testing::ValuesIn(CONVERSION_CASES), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Vectors" : "Plain");
                         });

}  // namespace
