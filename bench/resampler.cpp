// The file sink's rate converter: the card's 32-, 20- and 16-voice rates
// (19293, 30870, 38587 Hz) to the file's 44100 Hz, in the 1024-frame blocks the
// machine renders, with the vector loop (1) and the plain one (0); frames
// converted per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/audio_sinks.h"

namespace {

constexpr uint32_t BLOCK_FRAMES = 1024;

std::vector<int16_t> noise_block()
{
    std::vector<int16_t> block(2 * BLOCK_FRAMES);
    uint32_t seed = 1;
    for (int16_t& sample : block) {
        seed = seed * 1103515245u + 12345u;
        sample = int16_t(seed >> 16);
    }
    return block;
}

void Resampler(benchmark::State& state)
{
    auto input_rate = uint32_t(state.range(0));
    std::vector<int16_t> block = noise_block();
    host::StereoResampler resampler(host::FILE_RATE, state.range(1) != 0);
    std::vector<int16_t> out;
    for (auto _ : state) {
        out.clear();
        resampler.convert(block.data(), BLOCK_FRAMES, input_rate, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BLOCK_FRAMES);
}
BENCHMARK(Resampler)->ArgsProduct({{19293, 30870, 38587}, {1, 0}});

}  // namespace

BENCHMARK_MAIN();
