/*
 * Builds small modules in memory and plays them tick by tick so tests can compare what each voice
 * is handed. Setters on a Song collect cells, order, samples and rules; build() packs them into
 * the module's tables, which start_player takes before the first tick. The tick runners advance
 * the player and copy its global status and voice slots into frames, and the effect-table check
 * joins both halves for one-channel songs.
 */
#include "song.h"

#include <gtest/gtest.h>

#include "player/periods.h"
#include "player/player.h"
#include "player/player_state.h"

SampleInfo test_sample(uint16_t rate, uint8_t volume, uint32_t length)
{
    SampleInfo sample{};
    sample.middle_c_rate = rate;
    sample.volume = volume;
    sample.length = length;
    sample.handle = 0;
    return sample;
}

Song::Song(uint8_t channels, uint16_t patterns, uint8_t speed, uint8_t tempo) : patterns_(patterns)
{
    module_.channel_count = channels;
    module_.initial_speed = speed;
    module_.initial_tempo = tempo;
    module_.rules = PROTRACKER_RULES;
    module_.initial_global_volume = 64;
    for (uint16_t p = 0; p < patterns; ++p)
        order_.push_back(uint8_t(p));
    samples_.push_back(test_sample());
    // Repeats left, right, right, left every four channels: c = 0 to 3 gives 0, 255, 255, 0.
    for (uint8_t c = 0; c < MAX_CHANNELS; ++c)
        module_.panning[c] = ((c + 1) & 2) ? 255 : 0;
}

Song& Song::at(uint16_t pattern, uint16_t row, uint8_t channel, Cell cell)
{
    // A second cell for the same place replaces the first; the two are not merged.
    cells_[{pattern, row, channel}] = std::move(cell);
    return *this;
}

Song& Song::order(std::vector<uint8_t> positions)
{
    order_ = std::move(positions);
    return *this;
}

Song& Song::samples(std::vector<SampleInfo> samples)
{
    samples_ = std::move(samples);
    return *this;
}

Song& Song::rules(const PlaybackRules& rules)
{
    module_.rules = rules;
    return *this;
}

void take_scream_tracker_order(PlaybackRules& rules)
{
    rules.skip_marker_positions = 1;
    rules.pattern_loop_shared = 1;
    rules.loop_jump_cancels_break = 1;
}

Song& Song::track_rows(uint16_t pattern, uint8_t channel, uint16_t rows)
{
    track_rows_[{pattern, channel}] = rows;
    return *this;
}

// Packs the cells into one track per pattern and channel. The module points into this Song's own
// vectors, so the generated tables are emptied and refilled on each call, while the rules stay as
// last set in module_.
Module* Song::build()
{
    const uint8_t channels = module_.channel_count;
    track_bytes_.clear();
    pattern_tracks_.clear();
    for (uint16_t p = 0; p < patterns_; ++p) {
        for (uint8_t c = 0; c < channels; ++c) {
            // A shortened track gets records for its first rows only: a limit of 10 writes rows 0
            // to 9, and cells placed at row 10 or later are left out.
            uint16_t rows = ROWS_PER_PATTERN;
            if (auto limit = track_rows_.find({p, c}); limit != track_rows_.end())
                rows = limit->second;
            // One record per row: the player must read unfolded tracks as
            // well as folded ones.
            std::vector<uint8_t> bytes;
            for (uint16_t r = 0; r < rows; ++r) {
                Cell cell;
                if (auto found = cells_.find({p, r, c}); found != cells_.end())
                    cell = found->second;
                EXPECT_LE(cell.size(), 30u);
                // The length byte counts itself: an empty row is the single byte 1, and a
                // four-byte note cell is 5 followed by its bytes. No record within the size limit
                // can therefore begin with 0, which marks the track's end.
                bytes.push_back(uint8_t(cell.size() + 1));
                bytes.insert(bytes.end(), cell.begin(), cell.end());
            }
            bytes.push_back(0);
            // Taken before the track is added, so it is that track's own index. Entries run
            // channel by channel within each pattern: with 2 channels, pattern 1's channel 0 is
            // entry 2.
            pattern_tracks_.push_back(uint16_t(track_bytes_.size()));
            track_bytes_.push_back(std::move(bytes));
        }
    }
    tracks_.clear();
    for (auto& bytes : track_bytes_)
        tracks_.push_back(bytes.data());
    // Patterns keep their full row count even where track_rows shortened a track.
    pattern_rows_.assign(patterns_, ROWS_PER_PATTERN);

    module_.position_count = uint16_t(order_.size());
    for (size_t i = 0; i < order_.size() && i < MAX_POSITIONS; ++i)
        module_.positions[i] = order_[i];
    module_.pattern_count = patterns_;
    module_.track_count = uint16_t(tracks_.size());
    module_.sample_count = uint16_t(samples_.size());
    module_.samples = samples_.data();
    module_.pattern_tracks = pattern_tracks_.data();
    module_.pattern_rows = pattern_rows_.data();
    module_.tracks = tracks_.data();
    return &module_;
}

TickFrame run_tick()
{
    player_tick();
    TickFrame frame{tick, song_position, pattern_row, speed, tempo, {}};
    for (uint8_t v = 0; v < player_module->channel_count; ++v) {
        VoiceSlot& slot = voice_slots[v];
        frame.voices.push_back({slot.frequency, slot.volume, slot.panning, slot.start_pending != 0, slot.start});
        // Cleared only after the slot is recorded; left set, the same start would be reported
        // again on the next tick.
        slot.start_pending = 0;
    }
    return frame;
}

std::vector<TickFrame> run_ticks(uint32_t count)
{
    std::vector<TickFrame> frames;
    for (uint32_t i = 0; i < count; ++i)
        frames.push_back(run_tick());
    return frames;
}

uint32_t hz(uint16_t period)
{
    // Whole-number division drops the fraction, and the period must not be 0.
    return PERIOD_CLOCK / period;
}

std::vector<std::pair<int, int>> rows_played(const std::vector<TickFrame>& frames)
{
    std::vector<std::pair<int, int>> rows;
    for (const TickFrame& frame : frames)
        if (frame.tick == 0)
            rows.push_back({frame.position, frame.row});
    return rows;
}

Cell with_note(Cell effects, uint8_t note, uint8_t instrument)
{
    // The note's four bytes go ahead of the effects, leaving 26 of the 30 bytes build() accepts
    // for a cell.
    Cell cell{OP_INSTRUMENT, instrument, OP_NOTE, note};
    for (uint8_t byte : effects)
        cell.push_back(byte);
    return cell;
}

void check_effect_table(const std::vector<EffectCase>& cases, Measure measure, uint8_t sample_volume,
                        const PlaybackRules& rules)
{
    for (const EffectCase& c : cases) {
        // The player works on this song's tables, so it has to live until the case's ticks have
        // run.
        Song song(1, 1, c.speed);
        song.rules(rules);
        song.samples({test_sample(8363, sample_volume)});
        for (size_t r = 0; r < c.rows.size(); ++r)
            song.at(0, uint16_t(r), 0, c.rows[r]);
        start_player(song.build());
        // The expected list sets how long the case plays: 12 values at speed 6 cover two rows.
        const auto frames = run_ticks(uint32_t(c.expected.size()));
        std::vector<int> got;
        std::vector<int> want;
        for (size_t i = 0; i < frames.size(); ++i) {
            const VoiceFrame& voice = frames[i].voices[0];
            switch (measure) {
            case Measure::FREQUENCY:
                got.push_back(int(voice.frequency));
                // Expected periods pass through the clamp chosen by the rules and then hz(), so
                // both sides are compared as rounded-down frequencies and a table may list a
                // period beyond the output range.
                want.push_back(int(hz(rules.wide_period_range ? clamp_wide_output_period(uint16_t(c.expected[i]))
                                                              : clamp_output_period(uint16_t(c.expected[i])))));
                break;
            case Measure::VOLUME: got.push_back(voice.volume); want.push_back(c.expected[i]); break;
            case Measure::STARTED: got.push_back(voice.started); want.push_back(c.expected[i]); break;
            case Measure::PANNING: got.push_back(voice.panning); want.push_back(c.expected[i]); break;
            }
        }
        // Whole sequences are compared at once, so a failure shows every tick of the case.
        EXPECT_EQ(got, want) << c.name;
    }
}
