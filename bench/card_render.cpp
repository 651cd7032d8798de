// The card model's rendering speed, as multiples of real time: the shape of
// a 4-channel module (14 active voices, 4 sounding, 10 parked at volume 0)
// and a full 32-voice load. Voices are programmed through the ports, as the
// GF1 layer does; the output goes to a sink that only discards it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "host/audio_sinks.h"
#include "machine/machine.h"
#include "support/machine_helpers.h"

using namespace machine_test;

namespace {

constexpr uint32_t SPAN_US = 100000;  // emulated time per iteration
constexpr uint32_t SAMPLE_BYTES = 8192;

void fill_samples()
{
    uint8_t* memory = machine::card_memory();
    for (uint32_t i = 0; i < SAMPLE_BYTES * 4; ++i)
        memory[0x10000 + i] = uint8_t((i * 37) ^ (i >> 3));
}

// A looping voice at a module-like pitch and volume.
void start_voice(uint8_t voice, bool wide)
{
    uint32_t base = 0x10000 + (voice % 4) * SAMPLE_BYTES;
    if (wide)
        base = (base & 0xC0000) | ((base >> 1) & 0x1FFFF);
    uint32_t length = wide ? SAMPLE_BYTES / 2 : SAMPLE_BYTES;
    select_voice(voice);
    write_register8(0x00, 0x03);
    write_register16(0x01, uint16_t(0x0300 + voice * 0x23));
    write_address(0x0A, base);
    write_address(0x02, base + 100);
    write_address(0x04, base + length - 8);
    write_register16(0x09, 0xF890);
    write_register8(0x0C, uint8_t(voice % 2 ? 3 : 12));
    write_register8(0x00, uint8_t(0x08 | (wide ? 0x04 : 0)));
}

void prepare(uint8_t active_voices, uint8_t sounding, bool some_wide)
{
    machine::install(machine::Config{});
    machine::set_audio_sink(host::make_null_sink(false));
    fill_samples();
    card_up(0x03);
    write_register8(0x0E, uint8_t(0xC0 | (active_voices - 1)));
    for (uint8_t v = 0; v < sounding; ++v)
        start_voice(v, some_wide && v % 2);
}

void run(benchmark::State& state)
{
    for (auto _ : state)
        machine::delay_us(SPAN_US);
    // Emulated seconds per second of processor time: the real-time factor.
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * SPAN_US / 1e6, benchmark::Counter::kIsRate);
}

void FourChannelModule(benchmark::State& state)
{
    prepare(14, 4, false);
    run(state);
}
BENCHMARK(FourChannelModule)->Unit(benchmark::kMillisecond)->UseRealTime();

void ThirtyTwoVoices(benchmark::State& state)
{
    prepare(32, 32, true);
    run(state);
}
BENCHMARK(ThirtyTwoVoices)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parked voices alone: what voices that cannot contribute cost.
void FourteenSilentVoices(benchmark::State& state)
{
    prepare(14, 0, false);
    run(state);
}
BENCHMARK(FourteenSilentVoices)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
