// Small writers of MOD, MTM and S3M files for tests: a description in the
// test (header fields, samples, cells) becomes the file's bytes, in memory or
// in a temporary file. Defaults give a small valid module; every field the
// loaders read can be set, also to values a valid file would not hold.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace builders {

using Bytes = std::vector<uint8_t>;

// 0, step, 2 * step, ... (wrapping at 256), count bytes: recognisable sample data.
Bytes ramp(size_t count, uint8_t first = 0, uint8_t step = 1);

// ---------------------------------------------------------------- MOD

struct ModSample {
    std::string name;
    std::optional<uint16_t> length_words;  // default: data.size() / 2
    uint8_t finetune = 0;                   // the whole byte at offset 24
    uint8_t volume = 64;
    uint16_t loop_start_words = 0;
    uint16_t loop_length_words = 0;
    Bytes data;                             // written after the patterns as given
};

struct ModCell {
    uint16_t period = 0;
    uint8_t instrument = 0;  // 0..31
    uint8_t effect = 0;
    uint8_t parameter = 0;
};

struct ModDescription {
    std::string title;
    std::string signature = "M.K.";
    uint8_t channels = 4;          // cells per row actually written
    uint8_t song_length = 1;
    uint8_t restart = 127;         // the byte at offset 951
    std::array<uint8_t, 128> orders{};
    std::optional<uint16_t> stored_patterns;  // default: highest order + 1
    std::vector<ModSample> samples;           // up to 31; the rest are empty
    Bytes trailer;                            // written behind the sample data
    struct Placed { uint16_t pattern; uint8_t row, channel; ModCell cell; };
    std::vector<Placed> cells;

    ModDescription& set(uint16_t pattern, uint8_t row, uint8_t channel, ModCell cell);
};

// The ten signatures with their channel counts and type texts.
struct ModSignature { const char* tag; uint8_t channels; const char* type_text; };
extern const std::array<ModSignature, 10> mod_signatures;

Bytes build_mod(const ModDescription& description);

// A small song that sounds: sample 1 a looping 64-byte sine, and a note on
// each of four channels at row 0 of pattern 0; the caller ends it.
ModDescription four_note_song();

// ---------------------------------------------------------------- MTM

struct MtmSample {
    std::string name;
    std::optional<uint32_t> length_bytes;  // default: data.size()
    uint32_t loop_start = 0, loop_end = 0;
    uint8_t finetune = 0, volume = 64, attribute = 0;
    Bytes data;
};

struct MtmRow {
    uint8_t note = 0;        // 0..63, 0 = none
    uint8_t instrument = 0;  // 0..63
    uint8_t effect = 0, parameter = 0;
};
using MtmTrack = std::array<MtmRow, 64>;

struct MtmDescription {
    std::string title;
    uint8_t channels = 4;
    std::vector<MtmTrack> tracks;                    // stored tracks 1..n
    std::vector<std::array<uint16_t, 32>> patterns;  // track number per channel
    uint8_t last_order = 0;
    std::array<uint8_t, 128> orders{};
    std::array<uint8_t, 32> pans{};
    std::string comment;
    std::vector<MtmSample> samples;
    // Header overrides (default: from the vectors above).
    std::optional<uint16_t> stored_track_count;
    std::optional<uint8_t> last_pattern;
    std::optional<uint16_t> comment_length;
};

Bytes build_mtm(const MtmDescription& description);

// ---------------------------------------------------------------- S3M

struct S3mEntry {
    uint8_t row = 0, slot = 0;
    std::optional<std::pair<uint8_t, uint8_t>> note_instrument;
    std::optional<uint8_t> volume;
    std::optional<std::pair<uint8_t, uint8_t>> command_info;
};

struct S3mInstrument {
    std::string name;
    std::string tag = "SCRS";
    std::optional<uint32_t> length;  // frames; default: data.size() (halved for 16-bit)
    uint32_t loop_start = 0, loop_end = 0;
    uint8_t volume = 64;
    uint8_t flags = 0;  // bit 0 loop, bit 2 16-bit
    uint32_t middle_c_rate = 8363;
    Bytes data;
    uint8_t pack = 0;  // the byte at offset 0x1E; 4: data packed as 4-bit ADPCM
    uint8_t type = 1;  // 1 a sample, 2..7 an Adlib instrument
};

struct S3mPattern {
    std::vector<S3mEntry> entries;  // packed row by row; rows end with 0
    std::optional<Bytes> raw;       // packed data written verbatim instead
};

struct S3mDescription {
    std::string title;
    std::vector<uint8_t> orders = {0, 255};
    std::array<uint8_t, 32> channel_settings = default_channel_settings();
    uint8_t speed = 6, tempo = 125;
    uint16_t sample_format = 2;  // 1 = signed
    std::vector<S3mInstrument> instruments;
    std::vector<S3mPattern> patterns = {S3mPattern{}};
    std::optional<uint16_t> order_count, instrument_count, pattern_count;
    uint16_t flags = 0;                 // 0x10: Amiga limits, 0x40: fast volume slides
    uint16_t tracker_version = 0x1320;  // 0x1300: Scream Tracker 3.00
    uint8_t global_volume = 64;
    uint8_t master_volume = 0xB0;       // bit 0x80 clear: mono
    // Written behind the paragraph numbers, with the default-pan byte 0xFC.
    std::optional<std::array<uint8_t, 32>> pan_table;

    // Slots 0..3 as channel types 0, 8, 1, 9; the rest not loaded (255).
    static std::array<uint8_t, 32> default_channel_settings();
};

Bytes build_s3m(const S3mDescription& description);

// ---------------------------------------------------------------- files

// Writes the bytes to a file in a temporary folder of this process and
// returns its path; the folder is removed at exit.
std::string write_temp_file(const Bytes& bytes, const std::string& name = "module.bin");
Bytes read_file(const std::string& path);

// Registers the MOD, NoiseRunner, MTM and S3M loaders once, in the main
// program's order.
void register_module_loaders();

// ---------------------------------------------------------------- reading back

// One opcode and its operand as a row holds it.
using Op = std::pair<uint8_t, uint8_t>;
using Row = std::vector<Op>;

// The ops of each of the 64 rows of a packed track, read through the row
// reader (track_find_row, row_open, row_next_byte) as the player reads them.
std::vector<Row> track_rows(const uint8_t* track);
// The raw bytes of a packed track up to and including its terminator.
Bytes track_bytes(const uint8_t* track);

// Bytes of heap in use by the whole process (malloc's own count, or the
// sanitizer's under ASan): equal before and after an operation that should
// leave nothing behind.
size_t heap_in_use();

}  // namespace builders
