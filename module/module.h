// The in-memory form of a loaded song, whatever file format it came from: a
// `Module` with its song order, its patterns (rows of track numbers), its
// packed tracks and its samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/playback_rules.h"

// One channel's notes and effects over one pattern, as a heap block of
// byte-coded row records (see packed_track.h).
using PackedTrack = uint8_t;

// Sample format flags, shared with the driver layer's sample reader.
constexpr uint16_t SMP_16BIT = 0x01;   // 16-bit little-endian frames, else bytes
constexpr uint16_t SMP_SIGNED = 0x04;  // signed data, else offset by half the range
constexpr uint16_t SMP_LOOP = 0x08;    // loops from loop_start up to loop_end
constexpr uint16_t SMP_DELTA = 0x10;   // each value is the difference to the previous
// 4-bit ADPCM: a table of 16 signed 8-bit steps, then two 8-bit values a
// byte, low nibble first; each nibble's step is added to a running value.
constexpr uint16_t SMP_ADPCM = 0x20;

// Middle-C rates in Hz for the 16 finetune steps, indexed by the finetune
// nibble: 0..7 are finetunes 0..+7, 8..15 are -8..-1.
inline constexpr uint16_t finetune_rates[16] = {
    8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
    7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280,
};
static_assert(finetune_rates[0] == 8363 && finetune_rates[8] == 7895);

// Notes are semitone numbers: note n is semitone n % 12 of octave n / 12.
constexpr uint8_t NOTE_MIDDLE_C = 48;  // C of octave 4
constexpr uint8_t NOTES_PER_OCTAVE = 12;

constexpr uint8_t MAX_CHANNELS = 32;
constexpr uint16_t MAX_POSITIONS = 256;
constexpr uint16_t ROWS_PER_PATTERN = 64;
constexpr int16_t NO_HANDLE = -1;

// A song position that names no pattern and is passed over (S3M "+++"; see
// PlaybackRules::skip_marker_positions).
constexpr uint8_t POSITION_SKIP = 254;

struct SampleInfo {
    uint16_t middle_c_rate;  // Hz at which note 48 plays
    int8_t transpose;        // semitones added to every note (0 from every loader)
    uint8_t volume;          // default volume 0..64
    uint32_t length;         // frames; 0 = no data
    uint32_t loop_start;     // first frame of the loop
    uint32_t loop_end;       // frame just behind the loop
    uint16_t flags;          // SMP_* format of the data in the file
    uint32_t file_offset;    // absolute offset of the data; 0 = at the current position
    char* name;              // owned; null when blank
    int16_t handle;          // the sound driver's handle; -1 while there is none
};

struct Module {
    uint8_t channel_count;   // tracks per pattern, at most 32
    uint16_t position_count; // entries of positions that form the song
    uint16_t pattern_count;
    uint16_t track_count;
    uint16_t sample_count;
    uint8_t initial_speed;   // ticks per row
    uint8_t initial_tempo;   // beats per minute
    uint8_t initial_global_volume;  // 0..64 scales every channel, where the rules say so
    PlaybackRules rules;     // the tracker rules the song plays by
    // 1: the file holds what a VBlank-timed song holds; walking the song
    // decides rules.vblank_timing (decide_song_timing, player/song_timing.h).
    uint8_t vblank_candidate;
    uint8_t positions[MAX_POSITIONS];  // pattern number of each song position
    uint8_t panning[MAX_CHANNELS];     // per channel: 0 left .. 255 right
    char* song_name;         // owned; null when blank
    char* module_type;       // owned copy of the format's type text
    char* comment;           // owned; null unless the format carries one
    const char* notice;      // not owned: a line on what of the file does not play, or null
    SampleInfo* samples;     // owned array of sample_count records
    uint16_t* pattern_tracks;  // owned; [p * channel_count + c] = index into tracks
    uint16_t* pattern_rows;    // owned; rows of each pattern (64)
    PackedTrack** tracks;      // owned table of owned tracks
};
