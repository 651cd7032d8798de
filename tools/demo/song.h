// A song as the format writers take it, and the tracker notation its
// patterns are written in.
//
// A cell reads like a tracker's: "C-4 01 A04" is note C of octave 4 (the
// note that plays a sample at its middle-C rate) with instrument 1 and
// effect A, parameter 04; "---" is no note, ".." no instrument, "..." no
// effect. S3M cells carry a volume column and effect letters:
// "C-4 01 32 D04", "^^^" is a note off.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tools/demo/sample_synth.h"

namespace demo {

constexpr int ROWS = 64;
constexpr uint8_t NO_NOTE = 0xFF;
constexpr uint8_t NOTE_OFF = 0xFE;
constexpr uint8_t NO_VOLUME = 0xFF;

struct Cell {
    uint8_t note = NO_NOTE;      // semitones, 48 = C-4; or NO_NOTE, NOTE_OFF
    uint8_t instrument = 0;      // counted from 1; 0 = none
    uint8_t volume = NO_VOLUME;  // S3M volume column 0..64
    uint8_t effect = 0;          // Protracker 0..15, or S3M command 1..26 (A..Z)
    uint8_t param = 0;

    // Protracker cells: effect 0 with parameter 0 is an empty column.
    bool has_effect() const { return effect != 0 || param != 0; }
};

// Cells of the tracker notation: Protracker effects written as a hex digit
// (MOD, MTM) or S3M commands written as letters after a volume column.
enum class Notation { Protracker, S3M };

// Throws std::invalid_argument naming the text when it is not a cell.
Cell parse_cell(std::string_view text, Notation notation);

struct Pattern {
    int channels = 0;
    std::vector<Cell> cells;  // ROWS rows of `channels` cells

    explicit Pattern(int channel_count) : channels(channel_count), cells(size_t(ROWS * channel_count)) {}
    Cell& at(int row, int channel) { return cells[size_t(row * channels + channel)]; }
    const Cell& at(int row, int channel) const { return cells[size_t(row * channels + channel)]; }
};

// Sixteen rows of one channel: one bar of four beats.
constexpr int BAR_ROWS = 16;
using Bar = std::array<const char*, BAR_ROWS>;
extern const Bar REST;  // sixteen empty rows
// A bar that holds one cell on its first row and nothing else.
Bar held(const char* first);

// A pattern from four bars per channel, channel by channel.
Pattern compose(Notation notation, std::initializer_list<std::array<const Bar*, 4>> channels);
// Writes the fields a cell text gives (note, instrument, volume, effect)
// over the cell at row and channel, keeping the others.
void put(Pattern& pattern, Notation notation, int row, int channel, std::string_view text);

struct Song {
    std::string name;
    int channels = 4;
    uint8_t speed = 6;   // the initial speed and tempo the S3M header holds;
    uint8_t tempo = 125; // MOD and MTM start at 6 and 125 and set others by Fxx
    std::vector<uint8_t> order;
    std::vector<Pattern> patterns;
    std::vector<Sample> samples;
    std::vector<uint8_t> panning;  // per channel, 0 left .. 255 right (MTM, S3M)
    std::string comment;           // MTM only
};

}  // namespace demo