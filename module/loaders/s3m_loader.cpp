// Scream Tracker 3 modules: up to 32 channel slots mapped onto at most 16
// module channels, packed patterns unpacked into a grid, effect letters
// translated into the shared opcodes.
#include "module/loaders/s3m_loader.h"

#include "dos/error_texts.h"
#include "dos/text.h"
#include "module/packed_track.h"

namespace {

constexpr uint16_t HEADER_SIZE = 96;
constexpr uint16_t NAME_WIDTH = 28;
constexpr uint16_t TAG_AT = 44;
constexpr uint16_t CHANNEL_SETTINGS_AT = 64;
constexpr uint8_t CHANNEL_SLOTS = 32;
constexpr uint8_t GRID_CHANNELS = 16;
// Channel types 0..15 play samples, 16..31 the Adlib's FM voices.
constexpr uint8_t FIRST_ADLIB_TYPE = 16;
constexpr uint8_t CHANNEL_TYPES = 32;
constexpr uint8_t CELL_SIZE = 5;
constexpr uint16_t GRID_SIZE = GRID_CHANNELS * ROWS_PER_PATTERN * CELL_SIZE;
static_assert(GRID_SIZE == 5120);
constexpr uint16_t INSTRUMENT_SIZE = 80;
constexpr uint16_t PARAGRAPH = 16;
constexpr uint8_t NOT_LOADED = 255;

// An instrument's pack byte 4: its data is 4-bit ADPCM (16 steps, then two
// values a byte), whose decoded values are signed whatever the header says.
constexpr uint16_t PACK_AT = 30;
constexpr uint8_t PACK_ADPCM = 4;

// Header fields that change how the song plays.
constexpr uint16_t FLAGS_AT = 38;
constexpr uint16_t FLAG_AMIGA_LIMITS = 0x10;
constexpr uint16_t FLAG_FAST_SLIDES = 0x40;
constexpr uint16_t TRACKER_VERSION_AT = 40;
constexpr uint16_t VERSION_WITH_FAST_SLIDES = 0x1300;  // Scream Tracker 3.00
constexpr uint16_t GLOBAL_VOLUME_AT = 48;
constexpr uint16_t MASTER_VOLUME_AT = 51;
constexpr uint8_t MASTER_STEREO = 0x80;  // clear: everything in the centre
constexpr uint16_t DEFAULT_PAN_AT = 53;
constexpr uint8_t DEFAULT_PAN_PRESENT = 0xFC;  // a pan table follows the paragraphs
constexpr uint8_t PAN_ENTRY_SET = 0x20;

// Pan positions 0..15 on the 0..255 scale; the first eight channel types
// play on the left, the others on the right.
constexpr uint8_t PAN_PER_POSITION = 17;
constexpr uint8_t PAN_LEFT_POSITION = 3;
constexpr uint8_t PAN_RIGHT_POSITION = 12;
constexpr uint8_t FIRST_RIGHT_TYPE = 8;
constexpr uint8_t PAN_CENTRE = 128;

// Header speed and tempo: Scream Tracker sets no tempo below 32 and no
// speed of 0, so such a header is damaged and the song starts at the
// tracker's defaults instead of crawling (a tempo of 0 would be a tick of
// 2.5 s). A speed of 255 is a speed the tracker can set and stays.
constexpr uint8_t SLOWEST_HEADER_TEMPO = 32;
constexpr uint8_t DEFAULT_TEMPO = 125;
constexpr uint8_t DEFAULT_SPEED = 6;

// Order markers.
constexpr uint8_t ORDER_END = 255;
static_assert(POSITION_SKIP == 254, "the S3M skip marker is kept as it is");

// Cell values.
constexpr uint8_t NONE = 255;
constexpr uint8_t NOTE_OFF = 254;

// Flag byte of a packed entry.
constexpr uint8_t ENTRY_SLOT_MASK = 0x1F;
constexpr uint8_t ENTRY_NOTE = 0x20;
constexpr uint8_t ENTRY_VOLUME = 0x40;
constexpr uint8_t ENTRY_COMMAND = 0x80;

uint8_t* s3m_header = nullptr;
uint8_t* s3m_pattern_grid = nullptr;
uint16_t* s3m_paragraphs = nullptr;

// ---------------------------------------------------------------- effects

enum class Write : uint8_t {
    NOTHING,
    OWN,        // an opcode of its own, written also with info 0
    PROTRACKER, // a Protracker effect through track_put_effect
    ARPEGGIO,   // Protracker 0, also with info 0 (it may recall a parameter)
    WITH_SLIDE, // Protracker effect with 0, then OP_S3M_VOLSLIDE with info
    TEMPO,      // OP_S3M_SET_TEMPO only for info above 32
};

struct Command {
    Write write;
    uint8_t code;  // the opcode (OWN, TEMPO) or the Protracker effect number
};

// By letter, A first.
constexpr Command commands[26] = {
    {Write::OWN, OP_S3M_SET_SPEED},     // A
    {Write::PROTRACKER, 0x0B},          // B position jump
    {Write::PROTRACKER, 0x0D},          // C pattern break
    {Write::OWN, OP_S3M_VOLSLIDE},      // D
    {Write::OWN, OP_S3M_PORTA_DOWN},    // E
    {Write::OWN, OP_S3M_PORTA_UP},      // F
    {Write::PROTRACKER, 0x03},          // G tone portamento
    {Write::PROTRACKER, 0x04},          // H vibrato
    {Write::OWN, OP_S3M_TREMOR},        // I
    {Write::ARPEGGIO, 0x00},            // J
    {Write::WITH_SLIDE, 0x04},          // K vibrato + volume slide
    {Write::WITH_SLIDE, 0x03},          // L tone portamento + volume slide
    {Write::NOTHING, 0},                // M
    {Write::NOTHING, 0},                // N
    {Write::PROTRACKER, 0x09},          // O sample offset
    {Write::NOTHING, 0},                // P
    {Write::OWN, OP_S3M_RETRIG},        // Q
    {Write::PROTRACKER, 0x07},          // R tremolo
    {Write::OWN, OP_S3M_SPECIAL},       // S
    {Write::TEMPO, OP_S3M_SET_TEMPO},   // T
    {Write::OWN, OP_S3M_FINE_VIBRATO},  // U
    {Write::OWN, OP_S3M_GLOBAL_VOLUME}, // V
    {Write::NOTHING, 0},                // W
    {Write::PROTRACKER, 0x08},          // X panning
    {Write::NOTHING, 0},                // Y
    {Write::NOTHING, 0},                // Z
};

constexpr uint8_t SLOWEST_TEMPO_KEPT = 32;  // T20 and below set no tempo

void put_own(uint8_t opcode, uint8_t info)
{
    track_put_byte(opcode);
    track_put_byte(info);
}

// A parameter without a command, or of a command that plays as nothing,
// still feeds the shared memory.
void put_parameter(uint8_t info)
{
    if (info != 0)
        put_own(OP_S3M_PARAMETER, info);
}

void put_command(uint8_t letter, uint8_t info)
{
    if (letter > 26)
        return;
    const Command command = letter == 0 ? Command{Write::NOTHING, 0} : commands[letter - 1];
    switch (command.write) {
    case Write::NOTHING:
        put_parameter(info);
        break;
    case Write::OWN:
        put_own(command.code, info);
        break;
    case Write::PROTRACKER:
        track_put_effect(command.code, info);
        break;
    case Write::ARPEGGIO:
        put_own(OP_PT_ARPEGGIO, info);
        break;
    case Write::WITH_SLIDE:
        track_put_effect(command.code, 0);
        put_own(OP_S3M_COMBINED_VOLSLIDE, info);
        break;
    case Write::TEMPO:
        if (info > SLOWEST_TEMPO_KEPT)
            put_own(command.code, info);
        else
            put_parameter(info);
        break;
    }
}

// ---------------------------------------------------------------- file access

int s3m_test()
{
    uint8_t tag[4];
    if (dos_seek(module_file, TAG_AT, DOS_SEEK_SET) < 0)
        return 0;
    if (dos_read(module_file, tag, sizeof tag) != sizeof tag)
        return 0;
    return mem_compare(tag, "SCRM", 4) == 0;
}

// Packed pattern bytes come through a small buffer; a pattern is read start
// to end after one seek. When it is done, the bytes read ahead are given
// back, so the file stays just behind the pattern's last byte (a sample with
// data paragraph 0 is read from there).
struct ByteStream {
    uint8_t bytes[512];
    uint16_t pos;
    uint16_t count;
};

ByteStream pattern_stream;

void stream_start()
{
    pattern_stream.pos = 0;
    pattern_stream.count = 0;
}

// 0..255, or -1 at the end of the file.
int16_t stream_next()
{
    ByteStream& s = pattern_stream;
    if (s.pos == s.count) {
        s.count = dos_read(module_file, s.bytes, sizeof s.bytes);
        s.pos = 0;
        if (s.count == 0)
            return -1;
    }
    return s.bytes[s.pos++];
}

void stream_stop()
{
    const uint16_t unread = uint16_t(pattern_stream.count - pattern_stream.pos);
    if (unread != 0)
        dos_seek(module_file, -int32_t(unread), DOS_SEEK_CUR);
    stream_start();
}

// ---------------------------------------------------------------- header

// Instrument types 2..7 are the Adlib's melodic and drum instruments.
constexpr uint8_t FIRST_ADLIB_INSTRUMENT = 2;
constexpr uint8_t LAST_ADLIB_INSTRUMENT = 7;
constexpr char ADLIB_NOT_PLAYED[] = "Adlib (FM) instruments are not played";

// Maps each slot to the module channel of its type (or NOT_LOADED) in place,
// numbering the types present in ascending order, and pans each module
// channel left or right by its type. The sample channels are loaded; a song
// of Adlib channels only has its Adlib channels loaded instead, which play
// silence but keep the song's speed, tempo and jumps.
void build_channel_map()
{
    Module* m = &loading_module;
    uint8_t* slots = s3m_header + CHANNEL_SETTINGS_AT;
    bool present[CHANNEL_TYPES] = {};
    uint8_t first_type = FIRST_ADLIB_TYPE;
    for (uint8_t s = 0; s < CHANNEL_SLOTS; ++s) {
        const uint8_t type = slots[s] & 0x7F;
        if (type < CHANNEL_TYPES)
            present[type] = true;
        if (type < FIRST_ADLIB_TYPE)
            first_type = 0;
        slots[s] = type;
    }
    uint8_t channel_of_type[GRID_CHANNELS];
    uint8_t channels = 0;
    for (uint8_t kind = 0; kind < GRID_CHANNELS; ++kind) {
        if (!present[first_type + kind])
            continue;
        const uint8_t position = kind < FIRST_RIGHT_TYPE ? PAN_LEFT_POSITION : PAN_RIGHT_POSITION;
        m->panning[channels] = uint8_t(position * PAN_PER_POSITION);
        channel_of_type[kind] = channels++;
    }
    for (uint8_t s = 0; s < CHANNEL_SLOTS; ++s) {
        const uint8_t kind = uint8_t(slots[s] - first_type);
        slots[s] = kind < GRID_CHANNELS ? channel_of_type[kind] : NOT_LOADED;
    }
    m->channel_count = channels;
    if (first_type == FIRST_ADLIB_TYPE && channels != 0)
        m->notice = ADLIB_NOT_PLAYED;
}

// The pan table behind the paragraph numbers, where the header says there is
// one: each slot's entry with bit 0x20 set pans its channel. A mono song
// plays everything in the centre.
void read_panning()
{
    Module* m = &loading_module;
    const uint8_t* channel_map = s3m_header + CHANNEL_SETTINGS_AT;
    uint8_t table[CHANNEL_SLOTS];
    if (s3m_header[DEFAULT_PAN_AT] == DEFAULT_PAN_PRESENT &&
        dos_read(module_file, table, CHANNEL_SLOTS) == CHANNEL_SLOTS) {
        for (uint8_t slot = 0; slot < CHANNEL_SLOTS; ++slot)
            if (channel_map[slot] != NOT_LOADED && (table[slot] & PAN_ENTRY_SET) != 0)
                m->panning[channel_map[slot]] = uint8_t((table[slot] & 0x0F) * PAN_PER_POSITION);
    }
    if ((s3m_header[MASTER_VOLUME_AT] & MASTER_STEREO) == 0)
        mem_set(m->panning, PAN_CENTRE, MAX_CHANNELS);
}

// The rules the song plays by, with the header's own choices.
void set_rules()
{
    Module* m = &loading_module;
    m->rules = SCREAM_TRACKER_RULES;
    if ((read_le16(s3m_header + FLAGS_AT) & FLAG_AMIGA_LIMITS) != 0)
        m->rules.amiga_period_limits = 1;
    if ((read_le16(s3m_header + FLAGS_AT) & FLAG_FAST_SLIDES) != 0 ||
        read_le16(s3m_header + TRACKER_VERSION_AT) == VERSION_WITH_FAST_SLIDES)
        m->rules.volume_slides_wait_a_tick = 0;
    m->initial_global_volume = s3m_header[GLOBAL_VOLUME_AT];
}

// Keeps at most 256 order bytes (the rest are passed over). The song ends
// at the first end marker; skip markers stay where they stand, so position
// numbers (the status line, jump targets) are the file's own.
int read_orders(uint16_t order_count)
{
    Module* m = &loading_module;
    const uint16_t kept = order_count < MAX_POSITIONS ? order_count : MAX_POSITIONS;
    if (kept == 0 || dos_read(module_file, m->positions, kept) != kept)
        return 0;
    if (order_count > kept)
        dos_seek(module_file, order_count - kept, DOS_SEEK_CUR);
    uint16_t count = 0;
    while (count < kept && m->positions[count] != ORDER_END)
        ++count;
    for (uint16_t i = count; i < kept; ++i)
        m->positions[i] = 0;
    m->position_count = count;
    return 1;
}

int read_paragraphs(uint16_t instruments, uint16_t patterns)
{
    const uint32_t count = uint32_t(instruments) + patterns;
    // A table past one heap block fails like an exhausted heap.
    s3m_paragraphs = static_cast<uint16_t*>(
        checked_calloc(count > 0xFFFF ? 0 : uint16_t(count), sizeof(uint16_t)));
    if (s3m_paragraphs == nullptr)
        return 0;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(s3m_paragraphs);
    const uint16_t size = uint16_t(count * 2);
    if (dos_read(module_file, bytes, size) != size) {
        last_error = error_messages[ERR_LOADING_HEADER];
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i)
        s3m_paragraphs[i] = read_le16(bytes + i * 2);
    return 1;
}

int read_instrument(uint16_t paragraph, SampleInfo* sample)
{
    uint8_t record[INSTRUMENT_SIZE];
    if (dos_seek(module_file, int32_t(paragraph) * PARAGRAPH, DOS_SEEK_SET) < 0 ||
        dos_read(module_file, record, INSTRUMENT_SIZE) != INSTRUMENT_SIZE)
        return 0;
    const uint32_t data_paragraph = (uint32_t(record[13]) << 16) | read_le16(record + 14);
    sample->file_offset = data_paragraph * PARAGRAPH;
    sample->length = read_le32(record + 16);
    sample->loop_start = read_le32(record + 20);
    sample->loop_end = read_le32(record + 24);
    sample->volume = record[28];
    sample->flags = 0;
    if ((record[31] & 0x01) != 0)
        sample->flags |= SMP_LOOP;
    if ((record[31] & 0x04) != 0)
        sample->flags |= SMP_16BIT;
    if (read_le16(s3m_header + 42) == 1)
        sample->flags |= SMP_SIGNED;
    if (record[PACK_AT] == PACK_ADPCM)
        sample->flags = uint16_t((sample->flags & SMP_LOOP) | SMP_ADPCM | SMP_SIGNED);
    sample->middle_c_rate = uint16_t(read_le32(record + 32));
    sample->name = trimmed_copy(record + 48, 28);
    if (mem_compare(record + 76, "SCRS", 4) != 0)
        sample->length = 0;  // not a digital sample
    if (record[0] >= FIRST_ADLIB_INSTRUMENT && record[0] <= LAST_ADLIB_INSTRUMENT)
        loading_module.notice = ADLIB_NOT_PLAYED;
    return 1;
}

// ---------------------------------------------------------------- patterns

uint8_t* grid_cell(uint8_t channel, uint16_t row)
{
    return s3m_pattern_grid + (channel * ROWS_PER_PATTERN + row) * CELL_SIZE;
}

int unpack_pattern(uint16_t paragraph)
{
    const uint8_t* channel_map = s3m_header + CHANNEL_SETTINGS_AT;
    uint8_t scratch[CELL_SIZE];
    mem_set(s3m_pattern_grid, NONE, GRID_SIZE);
    dos_seek(module_file, int32_t(paragraph) * PARAGRAPH + 2, DOS_SEEK_SET);
    stream_start();
    uint16_t row = 0;
    while (row < ROWS_PER_PATTERN) {
        const int16_t flag = stream_next();
        if (flag < 0) {
            last_error = error_messages[ERR_LOADING_PATTERN];
            return 0;
        }
        if (flag == 0) {
            ++row;
            continue;
        }
        const uint8_t channel = channel_map[flag & ENTRY_SLOT_MASK];
        uint8_t* cell = channel < GRID_CHANNELS ? grid_cell(channel, row) : scratch;
        // Bytes cut off by the end of the file read as 255 (none).
        if ((flag & ENTRY_NOTE) != 0) {
            cell[0] = uint8_t(stream_next());
            cell[1] = uint8_t(stream_next());
        }
        if ((flag & ENTRY_VOLUME) != 0)
            cell[2] = uint8_t(stream_next());
        if ((flag & ENTRY_COMMAND) != 0) {
            cell[3] = uint8_t(stream_next());
            cell[4] = uint8_t(stream_next());
        }
    }
    stream_stop();
    return 1;
}

PackedTrack* convert_column(uint8_t channel)
{
    track_begin();
    for (uint16_t row = 0; row < ROWS_PER_PATTERN; ++row) {
        const uint8_t* cell = grid_cell(channel, row);
        const uint8_t note = cell[0], instrument = cell[1], volume = cell[2];
        if (instrument != 0 && instrument != NONE)
            track_put_instrument(uint8_t(instrument - 1));
        if (note == NOTE_OFF)
            put_own(OP_S3M_NOTE_OFF, 0);
        else if (note != NONE)
            track_put_note(uint8_t((note >> 4) * NOTES_PER_OCTAVE + (note & 0x0F)));
        if (volume != NONE)
            track_put_effect(PT_EFFECT_SET_VOLUME, volume);
        put_command(cell[3], cell[4]);
        track_end_row();
    }
    return track_finish();
}

int load_patterns()
{
    Module* m = &loading_module;
    if (alloc_track_table() == 0 || alloc_pattern_tables() == 0)
        return 0;
    const uint16_t* pattern_paragraphs = s3m_paragraphs + m->sample_count;
    for (uint16_t p = 0; p < m->pattern_count; ++p) {
        if (unpack_pattern(pattern_paragraphs[p]) == 0)
            return 0;
        for (uint8_t c = 0; c < m->channel_count; ++c) {
            PackedTrack* track = convert_column(c);
            if (track == nullptr)
                return 0;
            m->tracks[p * m->channel_count + c] = track;
        }
    }
    return 1;
}

uint8_t header_speed(uint8_t stored)
{
    return stored == 0 ? DEFAULT_SPEED : stored;
}

uint8_t header_tempo(uint8_t stored)
{
    return stored < SLOWEST_HEADER_TEMPO ? DEFAULT_TEMPO : stored;
}

int s3m_load()
{
    Module* m = &loading_module;
    s3m_pattern_grid = static_cast<uint8_t*>(checked_malloc(GRID_SIZE));
    if (s3m_pattern_grid == nullptr)
        return 0;
    s3m_header = static_cast<uint8_t*>(checked_calloc(HEADER_SIZE, 1));
    if (s3m_header == nullptr)
        return 0;
    dos_rewind(module_file);
    if (dos_read(module_file, s3m_header, HEADER_SIZE) != HEADER_SIZE) {
        last_error = error_messages[ERR_LOADING_HEADER];
        return 0;
    }
    m->module_type = heap_copy("Screamtracker 3");
    m->song_name = trimmed_copy(s3m_header, NAME_WIDTH);
    m->pattern_count = read_le16(s3m_header + 36);
    m->sample_count = read_le16(s3m_header + 34);
    m->initial_speed = header_speed(s3m_header[49]);
    m->initial_tempo = header_tempo(s3m_header[50]);
    build_channel_map();
    if (m->channel_count == 0) {
        last_error = TEXT_NO_SAMPLE_CHANNELS;
        return 0;
    }
    set_rules();
    m->track_count = uint16_t(m->channel_count * m->pattern_count);
    if (uint32_t(m->channel_count) * m->pattern_count > 0xFFFF)
        m->track_count = 0;  // more tracks than a table can hold: fails to allocate
    if (read_orders(read_le16(s3m_header + 32)) == 0) {
        last_error = error_messages[ERR_LOADING_HEADER];
        return 0;
    }
    if (read_paragraphs(m->sample_count, m->pattern_count) == 0)
        return 0;
    read_panning();
    if (alloc_sample_table() == 0)
        return 0;
    for (uint16_t i = 0; i < m->sample_count; ++i) {
        if (read_instrument(s3m_paragraphs[i], &m->samples[i]) == 0) {
            last_error = error_messages[ERR_LOADING_HEADER];
            return 0;
        }
    }
    return load_patterns();
}

void s3m_cleanup()
{
    if (s3m_pattern_grid != nullptr)
        dos_free(s3m_pattern_grid);
    if (s3m_paragraphs != nullptr)
        dos_free(s3m_paragraphs);
    if (s3m_header != nullptr)
        dos_free(s3m_header);
    s3m_pattern_grid = nullptr;
    s3m_paragraphs = nullptr;
    s3m_header = nullptr;
}

}  // namespace

Loader s3m_loader = {nullptr, "S3M", "S3M loader v0.1", s3m_test, s3m_load, s3m_cleanup};
