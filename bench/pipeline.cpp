// What a user waits for in a file render: a song played through the whole
// host pipeline (player, GUS driver, GF1 layer, PC and card model, file
// sink into a temporary WAV). A 4-channel song, and the same song widened
// to 8, 16 and 32 channels by repeating its tracks. Each iteration plays
// one emulated second, so the time per iteration is the milliseconds per
// emulated second; x_realtime is the real-time factor.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "player/player.h"
#include "support/pipeline_render.h"

namespace {

constexpr uint32_t SPAN_MS = 1000;

// A real song when the shared modules are there, else the bundled demo.
std::string song()
{
    std::string shared = std::string(PLINKAR_SHARED_MODULES) + "/APATHY.MOD";
    if (std::filesystem::exists(shared))
        return shared;
    return std::string(PLINKAR_BUILD_DIR) + "/demo/demo.mod";
}

void WholePipeline(benchmark::State& state)
{
    std::string wav = (std::filesystem::temp_directory_path() /
                       ("plinkar-bench-" + std::to_string(getpid()) + ".wav")).string();
    {
        pipeline::Session session(song(), wav, uint8_t(state.range(0)));
        if (!session.loaded()) {
            state.SkipWithError(session.error().c_str());
            return;
        }
        restart_when_done = 1;  // the song plays on for as long as the benchmark wants
        for (auto _ : state)
            session.play(SPAN_MS);
        restart_when_done = 0;
        state.counters["x_realtime"] =
            benchmark::Counter(double(state.iterations()) * SPAN_MS / 1000.0, benchmark::Counter::kIsRate);
        state.SetLabel(std::to_string(session.channels()) + " channels");
    }
    std::filesystem::remove(wav);
}
BENCHMARK(WholePipeline)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
