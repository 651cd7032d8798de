// NoiseRunner modules: Protracker songs in a layout of their own that still
// carries "M.K." at offset 1080, where a MOD reading finds a different song
// (WOC92.NRU: 20 patterns and 132,112 bytes of samples make its 153,676
// bytes; as a MOD it would need 308,772). Sample headers of 16 bytes hold
// the Amiga addresses the samples sat at; cells hold the effect first, the
// note and the sample as multiples.
#include "module/loaders/noiserunner_loader.h"

#include "dos/error_texts.h"
#include "dos/text.h"
#include "module/loaders/cell_patterns.h"
#include "module/packed_track.h"

namespace {

constexpr uint16_t HEADER_SIZE = 1084;
constexpr uint8_t SAMPLE_COUNT = 31;
constexpr uint16_t SAMPLE_HEADER_SIZE = 16;
constexpr uint16_t SONG_LENGTH_AT = 950;
constexpr uint16_t ORDERS_AT = 952;
constexpr uint16_t ORDER_COUNT = 128;
constexpr uint16_t SIGNATURE_AT = 1080;
constexpr char SIGNATURE[] = "M.K.";
constexpr uint8_t CHANNELS = 4;
constexpr uint16_t CELL_SIZE = 4;
constexpr uint16_t PATTERN_SIZE = CHANNELS * ROWS_PER_PATTERN * CELL_SIZE;
static_assert(PATTERN_SIZE == 1024 && PATTERN_SIZE <= HEADER_SIZE);
constexpr char TYPE_TEXT[] = "NoiseRunner";

// Sample header: a zero byte, then these (big-endian words and addresses).
constexpr uint8_t VOLUME_AT = 1;
constexpr uint8_t ADDRESS_AT = 2;
constexpr uint8_t LENGTH_AT = 6;        // in words
constexpr uint8_t LOOP_ADDRESS_AT = 8;
constexpr uint8_t LOOP_LENGTH_AT = 12;  // in words
constexpr uint8_t FINETUNE_AT = 14;
// Finetune step n is stored as -72 x n (0, 0xFFB8, 0xFF70, ...); any other
// value is finetune 0.
constexpr uint16_t FINETUNE_UNIT = 72;
constexpr uint8_t FINETUNE_STEPS = 16;
constexpr uint8_t VOLUME_MAX = 64;
constexpr uint8_t SONG_LENGTH_MAX = 127;

// Cell: effect, parameter, note x 2, sample x 8.
constexpr uint8_t EFFECT_TONE_PORTAMENTO = 0x00;
constexpr uint8_t EFFECT_NONE = 0x0C;
constexpr uint8_t EFFECT_UNIT = 4;  // any other effect byte: the Protracker effect x 4
constexpr uint8_t PT_TONE_PORTAMENTO = 0x3;
constexpr uint8_t PT_EFFECT_LAST = 0xF;
constexpr uint8_t NOTE_UNIT = 2;
constexpr uint8_t NOTE_BYTE_MAX = 0x48;        // note 36, B-3
constexpr uint8_t NOTE_BEFORE_C1 = 35;         // note 1 is C-1, the model's note 36
constexpr uint8_t SAMPLE_UNIT = 8;

uint8_t* nru_header = nullptr;
uint8_t* nru_pattern_buffer = nullptr;

uint32_t read_be32(const uint8_t* p)
{
    return (uint32_t(read_be16(p)) << 16) | read_be16(p + 2);
}

const uint8_t* sample_header(const uint8_t* header, uint8_t j)
{
    return header + j * SAMPLE_HEADER_SIZE;
}

uint16_t stored_patterns(const uint8_t* header)
{
    uint8_t highest = 0;
    for (uint16_t i = 0; i < ORDER_COUNT; ++i)
        if (header[ORDERS_AT + i] > highest)
            highest = header[ORDERS_AT + i];
    return uint16_t(highest + 1);
}

// ---------------------------------------------------------------- recognition

// Some sample data; volumes up to 64; loops that start at or behind their
// sample's address.
bool samples_fit(const uint8_t* header)
{
    uint32_t words = 0;
    for (uint8_t j = 0; j < SAMPLE_COUNT; ++j) {
        const uint8_t* s = sample_header(header, j);
        if (s[VOLUME_AT] > VOLUME_MAX || read_be32(s + LOOP_ADDRESS_AT) < read_be32(s + ADDRESS_AT))
            return false;
        words += read_be16(s + LENGTH_AT);
    }
    return words != 0;
}

// A song of 1 to 127 positions with nothing in the order table behind it.
bool song_fits(const uint8_t* header)
{
    const uint8_t length = header[SONG_LENGTH_AT];
    if (length == 0 || length > SONG_LENGTH_MAX)
        return false;
    for (uint16_t i = length; i < ORDER_COUNT; ++i)
        if (header[ORDERS_AT + i] != 0)
            return false;
    return true;
}

// Notes up to B-3, samples and effects at their multiples.
bool cells_fit(const uint8_t* pattern)
{
    for (uint16_t at = 0; at < PATTERN_SIZE; at += CELL_SIZE) {
        const uint8_t* cell = pattern + at;
        if (cell[2] > NOTE_BYTE_MAX || (cell[3] & (SAMPLE_UNIT - 1)) != 0 || (cell[0] & (EFFECT_UNIT - 1)) != 0)
            return false;
    }
    return true;
}

// Reads the header into `block` and then each stored pattern, which must all
// be there.
bool recognise(uint8_t* block)
{
    dos_rewind(module_file);
    if (dos_read(module_file, block, HEADER_SIZE) != HEADER_SIZE)
        return false;
    if (mem_compare(block + SIGNATURE_AT, SIGNATURE, 4) != 0 || !samples_fit(block) || !song_fits(block))
        return false;
    const uint16_t patterns = stored_patterns(block);
    for (uint16_t p = 0; p < patterns; ++p)
        if (dos_read(module_file, block, PATTERN_SIZE) != PATTERN_SIZE || !cells_fit(block))
            return false;
    return true;
}

int noiserunner_test()
{
    // The test sets no error: without the memory it simply does not know.
    uint8_t* block = static_cast<uint8_t*>(dos_malloc(HEADER_SIZE));
    if (block == nullptr)
        return 0;
    const bool found = recognise(block);
    dos_free(block);
    return found ? 1 : 0;
}

// ---------------------------------------------------------------- loading

uint16_t finetune_rate(uint16_t stored)
{
    for (uint8_t step = 0; step < FINETUNE_STEPS; ++step)
        if (stored == uint16_t(0 - step * FINETUNE_UNIT))
            return finetune_rates[step];
    return finetune_rates[0];
}

void read_sample_header(const uint8_t* header, SampleInfo* sample)
{
    const uint32_t address = read_be32(header + ADDRESS_AT);
    const uint16_t loop_words = read_be16(header + LOOP_LENGTH_AT);
    sample->name = nullptr;
    sample->middle_c_rate = finetune_rate(read_be16(header + FINETUNE_AT));
    sample->volume = header[VOLUME_AT];
    sample->length = uint32_t(read_be16(header + LENGTH_AT)) * 2;
    // Whole words from the sample's start; the address check keeps it positive.
    sample->loop_start = (read_be32(header + LOOP_ADDRESS_AT) - address) / 2 * 2;
    sample->loop_end = sample->loop_start + uint32_t(loop_words) * 2;
    sample->file_offset = 0;
    sample->flags = SMP_SIGNED;
    if (loop_words > 1)
        sample->flags |= SMP_LOOP;
    if (sample->loop_end > sample->length || sample->loop_end < sample->loop_start)
        sample->loop_end = sample->length;
}

void convert_cell(const uint8_t* cell)
{
    const uint8_t instrument = uint8_t(cell[3] / SAMPLE_UNIT);
    const uint8_t note_number = uint8_t(cell[2] / NOTE_UNIT);
    if (instrument != 0)
        track_put_instrument(uint8_t(instrument - 1));
    if (note_number != 0 && cell[2] <= NOTE_BYTE_MAX)
        track_put_note(uint8_t(NOTE_BEFORE_C1 + note_number));
    const uint8_t effect = cell[0] == EFFECT_TONE_PORTAMENTO ? PT_TONE_PORTAMENTO : uint8_t(cell[0] / EFFECT_UNIT);
    if (cell[0] != EFFECT_NONE && effect <= PT_EFFECT_LAST)
        track_put_effect(effect, cell[1]);
}

int noiserunner_load()
{
    Module* m = &loading_module;
    nru_pattern_buffer = nullptr;
    nru_header = static_cast<uint8_t*>(checked_malloc(HEADER_SIZE));
    if (nru_header == nullptr)
        return 0;
    dos_rewind(module_file);
    if (dos_read(module_file, nru_header, HEADER_SIZE) != HEADER_SIZE) {
        last_error = error_messages[ERR_LOADING_HEADER];
        return 0;
    }
    m->initial_speed = 6;
    m->initial_tempo = 125;
    m->rules = PROTRACKER_RULES;
    m->channel_count = CHANNELS;
    m->module_type = heap_copy(TYPE_TEXT);
    m->position_count = nru_header[SONG_LENGTH_AT];
    mem_copy(m->positions, nru_header + ORDERS_AT, ORDER_COUNT);
    m->pattern_count = stored_patterns(nru_header);
    m->track_count = uint16_t(CHANNELS * m->pattern_count);
    m->sample_count = SAMPLE_COUNT;
    if (alloc_sample_table() == 0)
        return 0;
    for (uint8_t j = 0; j < SAMPLE_COUNT; ++j)
        read_sample_header(sample_header(nru_header, j), &m->samples[j]);
    return load_cell_patterns(nru_pattern_buffer, convert_cell, nullptr);
}

void noiserunner_cleanup()
{
    if (nru_header != nullptr)
        dos_free(nru_header);
    if (nru_pattern_buffer != nullptr)
        dos_free(nru_pattern_buffer);
    nru_header = nullptr;
    nru_pattern_buffer = nullptr;
}

}  // namespace

Loader noiserunner_loader = {nullptr, TYPE_TEXT, "NoiseRunner loader v0.1", noiserunner_test, noiserunner_load,
                             noiserunner_cleanup};
