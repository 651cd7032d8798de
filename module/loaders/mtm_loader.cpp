// MTM modules: tracks stored once and shared between patterns, per-channel
// panning and a song comment.
#include "module/loaders/mtm_loader.h"

#include "dos/error_texts.h"
#include "dos/text.h"
#include "module/packed_track.h"

namespace {

// Fills loading_module from a file read front to back: header, sample records, order table,
// tracks, the track numbers of each pattern, then the comment. Nothing seeks after the rewind
// before the header, so each step relies on the one before it having consumed exactly its own
// bytes. The header's counts size the tables and must be set before these are allocated. The two
// heap buffers are shared through file-level pointers and stay allocated until cleanup, whether
// the load succeeds or not.
constexpr uint16_t HEADER_SIZE = 66;
constexpr uint16_t SAMPLE_RECORD_SIZE = 37;
constexpr uint16_t ORDER_COUNT = 128;
constexpr uint16_t TRACK_SIZE = ROWS_PER_PATTERN * 3;
constexpr uint16_t SEQUENCE_ENTRIES = 32;
constexpr uint8_t PAN_SCALE = 16;
constexpr uint8_t FINETUNE_MASK = 0x0F;  // a finetune above 15 keeps its low nibble
constexpr uint32_t MIN_LOOP_LENGTH = 2;  // a loop of 2 bytes or fewer does not loop
constexpr uint8_t NOTE_OFFSET = 24;

uint8_t* mtm_header = nullptr;
uint8_t* mtm_track_buffer = nullptr;
uint8_t mtm_sequence[SEQUENCE_ENTRIES * 2];

int mtm_test()
{
    uint8_t tag[3];
    // Another loader's test may have left the file elsewhere; the MOD test, for one, seeks to
    // offset 1080.
    dos_rewind(module_file);
    if (dos_read(module_file, tag, sizeof tag) != sizeof tag)
        return 0;
    return tag[0] == 'M' && tag[1] == 'T' && tag[2] == 'M';
}

// Returns 0 without setting last_error; mtm_load supplies the text for a short header and for too
// many channels alike.
int read_header()
{
    Module* m = &loading_module;
    dos_rewind(module_file);
    if (dos_read(module_file, mtm_header, HEADER_SIZE) != HEADER_SIZE)
        return 0;
    const uint8_t* h = mtm_header;
    // The pattern sequences and the panning hold 32 channels.
    if (h[33] > MAX_CHANNELS)
        return 0;
    m->initial_speed = 6;
    m->initial_tempo = 125;
    m->rules = MULTITRACKER_RULES;
    m->module_type = heap_copy("MTM");
    m->channel_count = h[33];
    // The stored count leaves out the empty track 0: 40 stored tracks make a table of 41.
    m->track_count = uint16_t(read_le16(h + 24) + 1);
    m->song_name = trimmed_copy(h + 4, 20);
    // Positions and patterns are stored as the last index, so a byte of 255 means 256, which needs
    // the 16-bit type.
    m->position_count = uint16_t(h[27] + 1);
    m->pattern_count = uint16_t(h[26] + 1);
    for (uint8_t c = 0; c < MAX_CHANNELS; ++c)
        m->panning[c] = uint8_t(h[34 + c] * PAN_SCALE);
    m->sample_count = h[30];
    return 1;
}

int read_sample(SampleInfo* sample)
{
    uint8_t record[SAMPLE_RECORD_SIZE];
    if (dos_read(module_file, record, SAMPLE_RECORD_SIZE) != SAMPLE_RECORD_SIZE)
        return 0;
    sample->name = trimmed_copy(record, 22);
    sample->length = read_le32(record + 22);
    sample->loop_start = read_le32(record + 26);
    sample->loop_end = read_le32(record + 30);
    sample->middle_c_rate = finetune_rates[record[34] & FINETUNE_MASK];
    sample->volume = record[35];
    sample->file_offset = 0;
    sample->flags = 0;
    // Compared while both ends are still in bytes. After the halving below, a 16-bit loop of 4
    // bytes would measure 2 and be dropped.
    if (sample->loop_end - sample->loop_start > MIN_LOOP_LENGTH)
        sample->flags |= SMP_LOOP;
    if ((record[36] & 0x01) != 0) {
        sample->flags |= SMP_16BIT;
        // The file counts bytes and the sample store counts frames, so 16-bit lengths and loop
        // points are halved.
        sample->length >>= 1;
        sample->loop_start >>= 1;
        sample->loop_end >>= 1;
    }
    return 1;
}

PackedTrack* convert_track()
{
    track_begin();
    for (uint16_t row = 0; row < ROWS_PER_PATTERN; ++row) {
        const uint8_t* cell = mtm_track_buffer + row * 3;
        // A cell packs 6 bits of note, 6 of instrument, 4 of effect and 8 of parameter. Bytes 0x61
        // 0x2A 0x35 give note 24, put as 48, instrument 18, put as 17, and effect 0xA with
        // parameter 0x35. Note 0 and instrument 0 mean none.
        const uint8_t instrument = uint8_t(((cell[0] & 0x03) << 4) | (cell[1] >> 4));
        const uint8_t note = cell[0] >> 2;
        const uint8_t effect = cell[1] & 0x0F;
        uint8_t parameter = cell[2];
        if (instrument != 0)
            track_put_instrument(uint8_t(instrument - 1));
        if (note != 0)
            track_put_note(uint8_t(note + NOTE_OFFSET));
        // A slide up given with a slide down in the same byte wins.
        if (effect == PT_EFFECT_VOLSLIDE && (parameter & 0xF0) != 0)
            parameter &= 0xF0;
        track_put_effect(effect, parameter);
        track_end_row();
    }
    return track_finish();
}

int load_tracks()
{
    Module* m = &loading_module;
    for (uint16_t t = 0; t < m->track_count; ++t) {
        // Track 0 is not stored: the still zeroed buffer is the empty track.
        if (t > 0 && dos_read(module_file, mtm_track_buffer, TRACK_SIZE) != TRACK_SIZE) {
            last_error = "Error loading track";
            return 0;
        }
        m->tracks[t] = convert_track();
        if (m->tracks[t] == nullptr)
            return 0;
    }
    return 1;
}

int load_sequences()
{
    Module* m = &loading_module;
    for (uint16_t p = 0; p < m->pattern_count; ++p) {
        // Each pattern stores all 32 entries whatever the channel count, so the full 64 bytes are
        // read to reach the next pattern.
        if (dos_read(module_file, mtm_sequence, sizeof mtm_sequence) != sizeof mtm_sequence) {
            last_error = error_messages[ERR_LOADING_PATTERN];
            return 0;
        }
        for (uint8_t c = 0; c < m->channel_count; ++c)
            m->pattern_tracks[p * m->channel_count + c] = read_le16(mtm_sequence + c * 2);
    }
    return 1;
}

int mtm_load()
{
    Module* m = &loading_module;
    // Must come zeroed: load_tracks converts it as track 0 before anything is read into it.
    mtm_track_buffer = static_cast<uint8_t*>(checked_calloc(TRACK_SIZE, 1));
    if (mtm_track_buffer == nullptr)
        return 0;
    mtm_header = static_cast<uint8_t*>(checked_calloc(HEADER_SIZE, 1));
    if (mtm_header == nullptr)
        return 0;
    if (read_header() == 0) {
        last_error = error_messages[ERR_LOADING_HEADER];
        return 0;
    }
    if (alloc_sample_table() == 0)
        return 0;
    for (uint16_t i = 0; i < m->sample_count; ++i) {
        if (read_sample(&m->samples[i]) == 0) {
            last_error = error_messages[ERR_LOADING_SAMPLEINFO];
            return 0;
        }
    }
    if (dos_read(module_file, m->positions, ORDER_COUNT) != ORDER_COUNT) {
        last_error = error_messages[ERR_LOADING_HEADER];
        return 0;
    }
    if (alloc_track_table() == 0 || alloc_pattern_tables() == 0)
        return 0;
    if (load_tracks() == 0 || load_sequences() == 0)
        return 0;
    return read_comment(read_le16(mtm_header + 28));
}

void mtm_cleanup()
{
    if (mtm_track_buffer != nullptr)
        dos_free(mtm_track_buffer);
    if (mtm_header != nullptr)
        dos_free(mtm_header);
    // Reset because a later load that fails at its first allocation still runs cleanup, which
    // would otherwise free the old header again.
    mtm_track_buffer = nullptr;
    mtm_header = nullptr;
}

}  // namespace

Loader mtm_loader = {nullptr, "MTM", "MTM loader v0.1", mtm_test, mtm_load, mtm_cleanup};
