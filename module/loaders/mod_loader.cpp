// Protracker-family MOD files: 31 samples and a four-character signature at
// offset 1080 that gives the channel count (4 to 32).
#include "module/loaders/mod_loader.h"

#include "dos/error_texts.h"
#include "dos/text.h"
#include "module/loaders/cell_patterns.h"
#include "module/packed_track.h"

namespace {

// Recognises a MOD by its signature and turns its fixed header and raw patterns into
// loading_module. mod_load reads the whole header and settles the pattern and channel counts
// first, because the table sizes and the place of the sample data depend on them. load_patterns
// then reads one pattern at a time into a buffer and converts it channel by channel into packed
// tracks. Sample data is not read here: the file is left just behind the last pattern, where
// load_samples carries on. The two buffers are shared through file-wide pointers, so mod_cleanup
// can free them however the load ended.
constexpr uint16_t HEADER_SIZE = 1084;
constexpr uint16_t NAME_WIDTH = 20;
constexpr uint16_t SAMPLE_HEADERS_AT = 20;
constexpr uint16_t SAMPLE_HEADER_SIZE = 30;
constexpr uint16_t SAMPLE_NAME_WIDTH = 22;
constexpr uint8_t SAMPLE_COUNT = 31;
constexpr uint16_t SONG_LENGTH_AT = 950;
constexpr uint16_t RESTART_AT = 951;
constexpr uint16_t ORDERS_AT = 952;
constexpr uint16_t ORDER_COUNT = 128;
constexpr uint16_t SIGNATURE_AT = 1080;
constexpr uint16_t CELL_SIZE = 4;
// 64 rows of 4 bytes make 256, so a 4-channel pattern takes 1024 bytes and a 32-channel one 8192.
constexpr uint16_t BYTES_PER_CHANNEL = ROWS_PER_PATTERN * CELL_SIZE;

// How a signature's songs are timed. Trackers without a tempo command (the
// Amiga's vertical blank timed them) read every Fxx as a speed: Startracker
// always, and some of the songs saved as "M.K.", which the loader marks for
// the walk that decides it (song_timing.h).
enum class Timing : uint8_t {
    TEMPO,      // Fxx from 0x20 up sets the tempo
    VBLANK,     // every Fxx sets the speed
    TO_DECIDE,  // VBlank when the song holds what such songs hold and reads so
};

struct Signature {
    char tag[5];
    uint8_t channels;
    const char* type_text;
    Timing timing;
};

constexpr Signature signatures[] = {
    {"M.K.", 4, "Protracker", Timing::TO_DECIDE}, {"M!K!", 4, "Protracker", Timing::TEMPO},
    {"FLT4", 4, "Startracker", Timing::VBLANK},   {"4CHN", 4, "Fasttracker", Timing::TEMPO},
    {"6CHN", 6, "Fasttracker", Timing::TEMPO},    {"8CHN", 8, "Fasttracker", Timing::TEMPO},
    {"CD81", 8, "Oktalyzer", Timing::TEMPO},      {"OKTA", 8, "Oktalyzer", Timing::TEMPO},
    {"16CN", 16, "TakeTracker", Timing::TEMPO},   {"32CN", 32, "TakeTracker", Timing::TEMPO},
};
static_assert(sizeof signatures / sizeof signatures[0] == 10);

// Fxx values as the timing decision reads them. A song that may be VBlank-
// timed has an Fxx from 0x20 up to 99 somewhere in its stored patterns and
// no row with both an Fxx below 0x20 (F00 too) and one of 0x20 or more.
constexpr uint8_t EFFECT_SET_SPEED = 0x0F;
constexpr uint8_t FIRST_TEMPO_PARAMETER = 0x20;
constexpr uint8_t VBLANK_TELLING_END = 100;  // Fxx of 100 and more tells nothing
// Startracker's speeds end at 0x1F: a larger Fxx is F1F.
constexpr uint8_t VBLANK_SPEED_MAX = 0x1F;

// Amiga periods of five octaves, longest first; entry k is note k + 24.
constexpr uint16_t periods[60] = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
    107, 101, 95, 90, 85, 80, 75, 71, 67, 63, 60, 56,
};
constexpr uint8_t FIRST_PERIOD_NOTE = 24;
// Ties the table to the shared note numbers: period 428 is entry 24, hence note 48, which has to
// be middle C.
static_assert(periods[24] == 428 && FIRST_PERIOD_NOTE + 24 == NOTE_MIDDLE_C);

// A widely used Windows tracker could store a sample packed, as 4-bit ADPCM:
// "ADPCM", the sample's own 16 steps, then two values a byte. Such a sample
// takes 21 + length / 2 (rounded up) bytes of the file in place of length,
// and a file may mix packed and plain samples.
constexpr char ADPCM_MARKER[] = "ADPCM";
constexpr uint8_t ADPCM_MARKER_SIZE = 5;
constexpr uint8_t ADPCM_TABLE_SIZE = 16;

// Converters of 669 songs wrote 8-channel modules under the 4-channel tag
// "M.K."; such a file is told apart by its size and by the values the
// converter always wrote.
constexpr char WIDE_MK_TAG[] = "M.K.";
constexpr uint8_t WIDE_MK_CHANNELS = 8;
constexpr char WIDE_MK_TYPE_TEXT[] = "Mod's Grave";
constexpr uint8_t WIDE_MK_SAMPLE_VOLUME = 64;

uint8_t* mod_header = nullptr;
uint8_t* mod_pattern_buffer = nullptr;
// The largest Fxx parameter the file's tracker could write.
uint8_t speed_parameter_max = 0xFF;

// What the stored patterns' Fxx tell of the song's timing.
struct SpeedCommands {
    bool telling;  // an Fxx from 0x20 up to 99
    bool mixed;    // a row with an Fxx below 0x20 and one of 0x20 or more
};
SpeedCommands speed_commands;

const Signature* find_signature(const uint8_t* tag)
{
    for (const Signature& signature : signatures)
        if (mem_compare(signature.tag, tag, 4) == 0)
            return &signature;
    return nullptr;
}

int mod_test()
{
    uint8_t tag[4];
    if (dos_seek(module_file, SIGNATURE_AT, DOS_SEEK_SET) < 0)
        return 0;
    // A file that ends before the signature gives a short read and is simply not a MOD.
    if (dos_read(module_file, tag, sizeof tag) != sizeof tag)
        return 0;
    return find_signature(tag) != nullptr;
}

// The note for a period, or 0 for none: the first table entry not longer
// than the period, so a period between two entries takes the shorter one.
uint8_t period_to_note(uint16_t period)
{
    if (period == 0)
        return 0;
    // A period of 430 stops at 428, entry 24, and gives note 48. Periods above 1712 all give the
    // lowest note, 24; those below 56 match no entry and give none.
    for (uint8_t k = 0; k < 60; ++k)
        if (periods[k] <= period)
            return uint8_t(k + FIRST_PERIOD_NOTE);
    return 0;
}

// Bytes of sample data the sample headers announce.
uint32_t announced_sample_bytes()
{
    uint32_t total = 0;
    // Lengths are stored in 16-bit words, hence the doubling; 31 samples of at most 131070 bytes
    // stay well within 32 bits.
    for (uint8_t j = 0; j < SAMPLE_COUNT; ++j)
        total += uint32_t(read_be16(mod_header + SAMPLE_HEADERS_AT + j * SAMPLE_HEADER_SIZE + 22)) * 2;
    return total;
}

// Every sample with data has finetune 0 and full volume.
bool samples_as_converted()
{
    for (uint8_t j = 0; j < SAMPLE_COUNT; ++j) {
        const uint8_t* header = mod_header + SAMPLE_HEADERS_AT + j * SAMPLE_HEADER_SIZE;
        if (read_be16(header + 22) != 0 && (header[24] != 0 || header[25] != WIDE_MK_SAMPLE_VOLUME))
            return false;
    }
    return true;
}

// An "M.K." file whose size, rounded down to an even number, is exactly
// that of 8-channel patterns and the announced samples, with restart byte 0
// and converted samples. Leaves the file behind the header.
bool eight_channel_mk(uint16_t patterns)
{
    if (mem_compare(mod_header + SIGNATURE_AT, WIDE_MK_TAG, 4) != 0)
        return false;
    if (mod_header[RESTART_AT] != 0 || !samples_as_converted())
        return false;
    const int32_t size = dos_seek(module_file, 0, DOS_SEEK_END);
    // Done before the size is checked, so that a failed size query also leaves the file at the
    // first pattern. The returns above have not moved it.
    dos_seek(module_file, HEADER_SIZE, DOS_SEEK_SET);
    if (size < 0)
        return false;
    // With 10 patterns and 20000 sample bytes, eight channels give 1084 + 20480 + 20000 = 41564,
    // while four would give 31324. The sum is always even, so a stray last byte in the file must
    // be masked off before comparing.
    const uint32_t expected = HEADER_SIZE + uint32_t(patterns) * WIDE_MK_CHANNELS * BYTES_PER_CHANNEL +
                              announced_sample_bytes();
    return (uint32_t(size) & ~uint32_t(1)) == expected;
}

void read_sample_header(const uint8_t* header, SampleInfo* sample)
{
    const uint32_t length = uint32_t(read_be16(header + 22)) * 2;
    const uint16_t loop_words = read_be16(header + 28);
    sample->name = trimmed_copy(header, SAMPLE_NAME_WIDTH);
    sample->middle_c_rate = finetune_rates[header[24] & 0x0F];
    sample->volume = header[25];
    sample->length = length;
    sample->loop_start = uint32_t(read_be16(header + 26)) * 2;
    sample->loop_end = sample->loop_start + uint32_t(loop_words) * 2;
    // Offset 0 makes load_samples read the data from where the file stands, directly after the
    // patterns or the previous sample.
    sample->file_offset = 0;
    sample->flags = SMP_SIGNED;
    // A loop length of 0 or 1 word means that the sample does not loop.
    if (loop_words > 1)
        sample->flags |= SMP_LOOP;
    // Cuts a loop that runs past the data: length 1000, start 800 and 150 loop words give an end
    // of 1100, which becomes 1000. A start past the end is left to load_samples, which drops the
    // loop.
    if (sample->loop_end > length)
        sample->loop_end = length;
}

void convert_cell(const uint8_t* cell)
{
    const uint8_t instrument = uint8_t((cell[0] & 0x10) | (cell[2] >> 4));
    const uint16_t period = uint16_t(((cell[0] & 0x0F) << 8) | cell[1]);
    const uint8_t note = period_to_note(period);
    const uint8_t effect = cell[2] & 0x0F;
    uint8_t parameter = cell[3];
    if (effect == EFFECT_SET_SPEED && parameter > speed_parameter_max)
        parameter = speed_parameter_max;
    if (instrument != 0)
        track_put_instrument(uint8_t(instrument - 1));
    if (note != 0)
        track_put_note(note);
    track_put_effect(effect, parameter);
}

// Adds one stored pattern's Fxx to speed_commands.
void note_speed_commands(const uint8_t* pattern)
{
    const uint8_t channels = loading_module.channel_count;
    for (uint16_t row = 0; row < ROWS_PER_PATTERN; ++row) {
        bool speed = false, tempo = false;
        for (uint8_t c = 0; c < channels; ++c) {
            const uint8_t* cell = pattern + (row * channels + c) * CELL_SIZE;
            if ((cell[2] & 0x0F) != EFFECT_SET_SPEED)
                continue;
            const uint8_t parameter = cell[3];
            if (parameter < FIRST_TEMPO_PARAMETER)
                speed = true;
            else
                tempo = true;
            if (parameter >= FIRST_TEMPO_PARAMETER && parameter < VBLANK_TELLING_END)
                speed_commands.telling = true;
        }
        if (speed && tempo)
            speed_commands.mixed = true;
    }
}

// Startracker's songs are VBlank-timed; an "M.K." song is left for the walk
// to decide when its patterns hold what such songs hold.
void set_timing(Timing timing)
{
    Module* m = &loading_module;
    if (timing == Timing::VBLANK)
        m->rules.vblank_timing = 1;
    else if (timing == Timing::TO_DECIDE && speed_commands.telling && !speed_commands.mixed)
        m->vblank_candidate = 1;
}

// Marks the packed samples, each looked at where the one before it ends,
// and points them past their marker. Plain samples are read in turn from
// where the patterns end, which the file is left at: the sample reader
// leaves the file just behind each sample's data, packed or plain.
void locate_packed_samples()
{
    const int32_t first = dos_seek(module_file, 0, DOS_SEEK_CUR);
    uint32_t at = uint32_t(first);
    for (uint8_t j = 0; j < SAMPLE_COUNT; ++j) {
        SampleInfo* sample = &loading_module.samples[j];
        if (sample->length == 0)
            continue;
        uint8_t marker[ADPCM_MARKER_SIZE];
        if (dos_seek(module_file, int32_t(at), DOS_SEEK_SET) >= 0 &&
            dos_read(module_file, marker, ADPCM_MARKER_SIZE) == ADPCM_MARKER_SIZE &&
            mem_compare(marker, ADPCM_MARKER, ADPCM_MARKER_SIZE) == 0) {
            sample->flags |= SMP_ADPCM;
            sample->file_offset = at + ADPCM_MARKER_SIZE;
            at += ADPCM_MARKER_SIZE + ADPCM_TABLE_SIZE + (sample->length + 1) / 2;
        } else {
            at += sample->length;
        }
    }
    dos_seek(module_file, first, DOS_SEEK_SET);
}

int mod_load()
{
    Module* m = &loading_module;
    mod_pattern_buffer = nullptr;
    mod_header = static_cast<uint8_t*>(checked_calloc(HEADER_SIZE, 1));
    if (mod_header == nullptr)
        return 0;
    dos_rewind(module_file);
    if (dos_read(module_file, mod_header, HEADER_SIZE) != HEADER_SIZE) {
        last_error = error_messages[ERR_LOADING_HEADER];
        return 0;
    }
    const Signature* signature = find_signature(mod_header + SIGNATURE_AT);
    if (signature == nullptr) {
        last_error = error_messages[ERR_BAD_FORMAT];
        return 0;
    }
    m->initial_speed = 6;
    m->initial_tempo = 125;
    m->rules = PROTRACKER_RULES;
    speed_commands = SpeedCommands{false, false};
    speed_parameter_max = signature->timing == Timing::VBLANK ? VBLANK_SPEED_MAX : 0xFF;
    m->song_name = trimmed_copy(mod_header, NAME_WIDTH);
    m->position_count = mod_header[SONG_LENGTH_AT];
    mem_copy(m->positions, mod_header + ORDERS_AT, ORDER_COUNT);
    uint8_t highest = 0;
    for (uint16_t i = 0; i < ORDER_COUNT; ++i)
        if (m->positions[i] > highest)
            highest = m->positions[i];
    m->pattern_count = uint16_t(highest + 1);
    if (eight_channel_mk(m->pattern_count)) {
        m->channel_count = WIDE_MK_CHANNELS;
        m->module_type = heap_copy(WIDE_MK_TYPE_TEXT);
    } else {
        m->channel_count = signature->channels;
        m->module_type = heap_copy(signature->type_text);
    }
    m->track_count = uint16_t(m->channel_count * m->pattern_count);
    m->sample_count = SAMPLE_COUNT;
    if (alloc_sample_table() == 0)
        return 0;
    for (uint8_t j = 0; j < SAMPLE_COUNT; ++j)
        read_sample_header(mod_header + SAMPLE_HEADERS_AT + j * SAMPLE_HEADER_SIZE, &m->samples[j]);
    if (load_cell_patterns(mod_pattern_buffer, convert_cell, note_speed_commands) == 0)
        return 0;
    set_timing(signature->timing);
    locate_packed_samples();
    return 1;
}

void mod_cleanup()
{
    if (mod_header != nullptr)
        dos_free(mod_header);
    if (mod_pattern_buffer != nullptr)
        dos_free(mod_pattern_buffer);
    // Nulled so that a later cleanup cannot free the same buffers again.
    mod_header = nullptr;
    mod_pattern_buffer = nullptr;
}

}  // namespace

Loader mod_loader = {nullptr, "Standard module", "MOD loader v0.1", mod_test, mod_load, mod_cleanup};
