// Small songs built in memory for the player's tests, and a runner that
// ticks the player and records what reaches the voice table.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "driver/driver.h"
#include "module/module.h"
#include "module/packed_track.h"
#include "support/player_start.h"

// The opcode/operand bytes of one channel in one row, e.g.
// {OP_INSTRUMENT, 0, OP_NOTE, 48, OP_PT_VOLSLIDE, 0x21}.
using Cell = std::vector<uint8_t>;

// Sample 0 of every song unless a test says otherwise.
SampleInfo test_sample(uint16_t rate = 8363, uint8_t volume = 64, uint32_t length = 20000);

class Song {
public:
    explicit Song(uint8_t channels, uint16_t patterns = 1, uint8_t speed = 6, uint8_t tempo = 125);

    // Puts a cell; rows without one are empty records.
    Song& at(uint16_t pattern, uint16_t row, uint8_t channel, Cell cell);
    // The song order; the default is one position per pattern in order.
    Song& order(std::vector<uint8_t> positions);
    Song& samples(std::vector<SampleInfo> samples);
    // The tracker rules (Protracker's unless a test says otherwise).
    Song& rules(const PlaybackRules& rules);
    // Channel c's track in pattern p ends before this row (rows from it on
    // have no record).
    Song& track_rows(uint16_t pattern, uint8_t channel, uint16_t rows);

    // Builds the module; valid while the Song lives and is not changed.
    Module* build();
    Module& module() { return module_; }

private:
    Module module_{};
    uint16_t patterns_;
    std::vector<uint8_t> order_;
    std::vector<SampleInfo> samples_;
    std::map<std::tuple<uint16_t, uint16_t, uint8_t>, Cell> cells_;
    std::map<std::pair<uint16_t, uint8_t>, uint16_t> track_rows_;
    std::vector<std::vector<uint8_t>> track_bytes_;
    std::vector<PackedTrack*> tracks_;
    std::vector<uint16_t> pattern_tracks_;
    std::vector<uint16_t> pattern_rows_;
};

// Scream Tracker's order and pattern loops (skip markers, one shared loop
// that cancels a break of its row) added to a rule set.
void take_scream_tracker_order(PlaybackRules& rules);

// What one voice was handed in one tick.
struct VoiceFrame {
    uint32_t frequency;
    uint8_t volume;
    uint8_t panning;
    bool started;  // a note start was requested in this tick
    uint32_t start;
};

// The player's status and every voice after one tick.
struct TickFrame {
    uint16_t tick;
    int16_t position;
    uint16_t row;
    uint16_t speed;
    uint8_t tempo;
    std::vector<VoiceFrame> voices;
};

// Runs count ticks and records each; clears start_pending after each tick,
// as a driver does once it has started the note.
std::vector<TickFrame> run_ticks(uint32_t count);
TickFrame run_tick();

// Frequency the voice gets for a period.
uint32_t hz(uint16_t period);

// The (position, row) of every tick that began a row (tick 0), in order.
std::vector<std::pair<int, int>> rows_played(const std::vector<TickFrame>& frames);

// What a one-channel effect table looks at on every tick.
enum class Measure { FREQUENCY, VOLUME, STARTED, PANNING };

// One case of an effect table: rows 0, 1, ... of a one-channel song at the
// given speed, and the value expected on each tick. Frequencies are listed as
// periods.
struct EffectCase {
    const char* name;
    uint8_t speed;
    std::vector<Cell> rows;
    std::vector<int> expected;
};

// A row cell that starts `note` (48: period 1712) with `instrument`, then
// the effect bytes: row 0 of most effect cases.
Cell with_note(Cell effects, uint8_t note = 48, uint8_t instrument = 0);

// Plays the case's rows with sample 0 at the given default volume under the
// given tracker rules and checks every tick's value.
void check_effect_table(const std::vector<EffectCase>& cases, Measure measure, uint8_t sample_volume = 32,
                        const PlaybackRules& rules = PROTRACKER_RULES);
