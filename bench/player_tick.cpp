// Cost of one player tick for a full 32-channel module whose every row keeps
// each channel busy with notes and effects: the tick runs inside the timer
// interrupt and must stay well below 50 microseconds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "driver/driver.h"
#include "module/module.h"
#include "module/packed_track.h"
#include "player/player.h"

namespace {

// A module of 32 channels and 4 patterns whose rows are all different (so no
// two fold into one record and a row lookup walks up to 64 records), each
// with an instrument, a note and three effects.
struct BusyModule {
    Module module{};
    std::vector<SampleInfo> samples;
    std::vector<std::vector<uint8_t>> track_bytes;
    std::vector<PackedTrack*> tracks;
    std::vector<uint16_t> pattern_tracks;
    std::vector<uint16_t> pattern_rows;

    BusyModule(uint8_t speed)
    {
        constexpr uint16_t patterns = 4;
        module.channel_count = MAX_CHANNELS;
        module.initial_speed = speed;
        module.initial_tempo = 125;
        module.position_count = patterns;
        module.pattern_count = patterns;
        for (uint16_t p = 0; p < patterns; ++p)
            module.positions[p] = uint8_t(p);
        for (int i = 0; i < 8; ++i) {
            SampleInfo sample{};
            sample.middle_c_rate = uint16_t(8000 + i * 100);
            sample.volume = 48;
            sample.length = 30000;
            sample.flags = SMP_LOOP;
            sample.loop_end = 30000;
            samples.push_back(sample);
        }
        const uint8_t effects[][2] = {
            {OP_PT_VIBRATO, 0x46}, {OP_PT_ARPEGGIO, 0x37}, {OP_PT_VOLSLIDE, 0x12},
            {OP_PT_TREMOLO, 0x35}, {OP_S3M_VOLSLIDE, 0x03}, {OP_PT_TONE_PORTA, 0x08},
            {OP_S3M_RETRIG, 0x53}, {OP_S3M_TREMOR, 0x21}, {OP_PT_PORTA_DOWN, 0x01},
        };
        constexpr size_t effect_count = sizeof effects / sizeof effects[0];
        for (uint16_t p = 0; p < patterns; ++p) {
            for (uint8_t c = 0; c < MAX_CHANNELS; ++c) {
                std::vector<uint8_t> bytes;
                for (uint16_t r = 0; r < ROWS_PER_PATTERN; ++r) {
                    const size_t k = size_t(p * 7 + c * 3 + r);
                    const uint8_t row[] = {
                        OP_INSTRUMENT, uint8_t(k % samples.size()),
                        OP_NOTE, uint8_t(36 + k % 36),
                        effects[k % effect_count][0], effects[k % effect_count][1],
                        effects[(k + 1) % effect_count][0], effects[(k + 1) % effect_count][1],
                        effects[(k + 4) % effect_count][0], effects[(k + 4) % effect_count][1],
                    };
                    bytes.push_back(uint8_t(sizeof row + 1));
                    bytes.insert(bytes.end(), row, row + sizeof row);
                }
                bytes.push_back(0);
                pattern_tracks.push_back(uint16_t(track_bytes.size()));
                track_bytes.push_back(std::move(bytes));
            }
        }
        for (auto& bytes : track_bytes)
            tracks.push_back(bytes.data());
        pattern_rows.assign(patterns, ROWS_PER_PATTERN);
        module.track_count = uint16_t(tracks.size());
        module.sample_count = uint16_t(samples.size());
        module.samples = samples.data();
        module.pattern_tracks = pattern_tracks.data();
        module.pattern_rows = pattern_rows.data();
        module.tracks = tracks.data();
    }
};

void run_player_ticks(benchmark::State& state, uint8_t speed)
{
    BusyModule busy(speed);
    player_init(&busy.module);
    restart_when_done = 1;
    for (auto _ : state) {
        player_tick();
        benchmark::DoNotOptimize(voice_slots);
    }
    restart_when_done = 0;
}

// Speed 6: one row change in six ticks, the usual case.
void BM_PlayerTick32ChannelsSpeed6(benchmark::State& state)
{
    run_player_ticks(state, 6);
}
BENCHMARK(BM_PlayerTick32ChannelsSpeed6);

// Speed 1: every tick fetches 32 rows, the dearest tick there is.
void BM_PlayerTick32ChannelsEveryTickARow(benchmark::State& state)
{
    run_player_ticks(state, 1);
}
BENCHMARK(BM_PlayerTick32ChannelsEveryTickARow);

}  // namespace

BENCHMARK_MAIN();
