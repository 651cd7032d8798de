// The S3M writer: the 96-byte header, the order, the paragraph pointers
// and the default pan table, then (each on a 16-byte paragraph) the 80-byte
// instrument records, the packed patterns and the signed sample data.
#include "tools/demo/format_writers.h"
#include "tools/demo/writer_checks.h"

namespace demo {
namespace {

// Turns a Song into the bytes of an S3M module. The pointers in the header come before the things
// they point at, so write_s3m first packs the patterns to learn their sizes and works out the
// starting paragraph of each instrument, pattern and sample. It then writes everything in that
// same order, while expect_at compares the buffer's size with the plan before each piece. A change
// to the size or order of a piece must therefore be made in both the planning and the writing.
const std::string FORMAT = "S3M";
constexpr int MAX_CHANNELS = 16;
constexpr size_t CHANNEL_SLOTS = 32;
constexpr size_t MAX_ORDER = 254;  // one entry is kept for the end marker
constexpr size_t HEADER_BYTES = 96;
constexpr size_t INSTRUMENT_BYTES = 80;
constexpr uint16_t TRACKER_VERSION = 0x1320;
constexpr uint16_t SIGNED_SAMPLES = 1;  // sample format word: 1 signed, 2 unsigned
constexpr uint8_t GLOBAL_VOLUME = 64;
constexpr uint8_t MASTER_VOLUME = 0x80 | 48;  // stereo
constexpr uint8_t ULTRACLICK = 16;
constexpr uint8_t USE_PAN_TABLE = 0xFC;
constexpr uint8_t PAN_GIVEN = 0x20;
constexpr uint8_t UNUSED_CHANNEL = 255;
constexpr uint8_t END_MARKER = 255;
constexpr uint8_t SAMPLE_LOOPS = 0x01, SAMPLE_16BIT = 0x04;
constexpr uint8_t HAS_NOTE = 0x20, HAS_VOLUME = 0x40, HAS_COMMAND = 0x80;
static_assert(INSTRUMENT_BYTES % 16 == 0, "instrument records stay on paragraphs");

// A channel's type (0..7 left, 8..15 right) is its panning in sixteenths.
// Module channels are numbered by type, so the types rise with the song's
// channels and every channel keeps its place.
std::array<uint8_t, CHANNEL_SLOTS> channel_settings(const Song& song)
{
    std::array<uint8_t, CHANNEL_SLOTS> settings;
    settings.fill(UNUSED_CHANNEL);
    for (int c = 0; c < song.channels; ++c) {
        // The top four bits give the type: panning 0x30 becomes 3, on the left, and 0x80 becomes
        // 8, on the right.
        settings[size_t(c)] = uint8_t(song.panning[size_t(c)] >> 4);
        // Equal types are refused as well as falling ones: pannings 0x70 and 0x78 both give 7.
        if (c > 0 && settings[size_t(c)] <= settings[size_t(c - 1)])
            reject(FORMAT, "channel pannings must rise from left to right by sixteenths");
    }
    return settings;
}

// Puts the octave in the high four bits and the semitone in the low four: note 61 is octave 5,
// semitone 1, so 0x51. The two special values go out unchanged.
uint8_t note_byte(uint8_t note)
{
    if (note == NO_NOTE || note == NOTE_OFF)
        return note;
    if (note >= 120)
        reject(FORMAT, "notes reach octave 9 at most");
    return uint8_t(((note / 12) << 4) | (note % 12));
}

// Each row is a run of cells closed by a zero byte. A cell starts with a flag byte, channel number
// in the low bits and HAS_ bits above, which tells the reader which fields follow. An effect alone
// on channel 3 takes three bytes: 0x83, effect, parameter.
Bytes packed_pattern(const Pattern& pattern)
{
    ByteBuffer out;
    out.le16(0);  // packed length, patched below
    for (int row = 0; row < ROWS; ++row) {
        for (int c = 0; c < pattern.channels; ++c) {
            const Cell& cell = pattern.at(row, c);
            if (cell.effect > 26)
                reject(FORMAT, "effects are the letters A to Z");
            uint8_t flag = uint8_t(c);
            // Note and instrument share one flag, so a cell with only an instrument still stores a
            // note byte, holding NO_NOTE.
            if (cell.note != NO_NOTE || cell.instrument != 0)
                flag |= HAS_NOTE;
            if (cell.volume != NO_VOLUME)
                flag |= HAS_VOLUME;
            if (cell.effect != 0)
                flag |= HAS_COMMAND;
            // An empty cell must write nothing: on channel 0 its flag would be 0, which ends the
            // row.
            if (flag == uint8_t(c))
                continue;
            out.u8(flag);
            if (flag & HAS_NOTE) {
                out.u8(note_byte(cell.note));
                out.u8(cell.instrument);
            }
            if (flag & HAS_VOLUME)
                out.u8(cell.volume);
            if (flag & HAS_COMMAND) {
                out.u8(cell.effect);
                out.u8(cell.param);
            }
        }
        out.u8(0);
    }
    // The stored length counts its own two bytes, so an empty pattern of 64 rows has length 66.
    out.patch_le16(0, uint16_t(out.size()));
    return out.bytes();
}

size_t data_bytes(const Sample& s) { return s.frames.size() * (s.sixteen_bit ? 2 : 1); }

// Rounds up, as align_paragraph does when writing: 66 bytes take 5 paragraphs, 0 bytes take none.
size_t paragraphs(size_t bytes) { return (bytes + 15) / 16; }

void write_instrument(ByteBuffer& out, const Sample& s, size_t data_paragraph)
{
    const size_t start = out.size();
    out.u8(1);  // a digital sample
    out.text(s.name, 12);
    // The data pointer has 24 bits, stored as the high byte and then the low word: 0x12345 becomes
    // 01 45 23.
    out.u8(uint8_t(data_paragraph >> 16));
    out.le16(uint16_t(data_paragraph));
    // Length and loop points count frames, not bytes, for 16-bit samples too.
    out.le32(uint32_t(s.frames.size()));
    out.le32(uint32_t(s.loops() ? s.loop_start : 0));
    out.le32(uint32_t(s.loops() ? s.loop_end : 0));
    out.u8(s.volume);
    out.u8(0);  // reserved
    out.u8(0);  // not packed
    out.u8(uint8_t((s.loops() ? SAMPLE_LOOPS : 0) | (s.sixteen_bit ? SAMPLE_16BIT : 0)));
    out.le32(s.middle_c_rate);
    out.zeros(12);
    out.text(s.name, 28);
    out.text("SCRS", 4);
    if (out.size() - start != INSTRUMENT_BYTES)
        reject(FORMAT, "instrument record layout");
}

// The layout worked out in advance must be where the bytes land.
void expect_at(const ByteBuffer& out, size_t paragraph)
{
    if (out.size() != paragraph * 16)
        reject(FORMAT, "layout does not match the paragraph pointers");
}

}  // namespace

Bytes write_s3m(const Song& song)
{
    if (song.channels < 1 || song.channels > MAX_CHANNELS || song.panning.size() != size_t(song.channels))
        reject(FORMAT, "1 to 16 channels, each with a panning");
    check_song_shape(song, FORMAT, 99, MAX_ORDER);
    const auto settings = channel_settings(song);

    std::vector<Bytes> patterns;
    for (const Pattern& pattern : song.patterns)
        patterns.push_back(packed_pattern(pattern));
    std::vector<uint8_t> order(song.order);
    // The limit of 254 leaves room for this marker. Order 0, 1, 2 becomes four entries and needs
    // no second one.
    order.push_back(END_MARKER);
    if (order.size() % 2 != 0)
        order.push_back(END_MARKER);  // the order count is kept even

    // Where everything goes, in paragraphs.
    const size_t head = HEADER_BYTES + order.size() + 2 * (song.samples.size() + patterns.size()) + CHANNEL_SLOTS;
    // With 4 order entries, 6 samples and 3 patterns the head is 96 + 4 + 18 + 32 = 150 bytes, so
    // the instruments start at paragraph 10 and, at 5 paragraphs each, the patterns at 40.
    size_t next = paragraphs(head);
    std::vector<size_t> instrument_at, pattern_at, data_at;
    for (size_t i = 0; i < song.samples.size(); ++i, next += INSTRUMENT_BYTES / 16)
        instrument_at.push_back(next);
    for (const Bytes& p : patterns) {
        pattern_at.push_back(next);
        next += paragraphs(p.size());
    }
    for (const Sample& s : song.samples) {
        data_at.push_back(next);
        next += paragraphs(data_bytes(s));
    }
    // These pointers are 16-bit paragraph numbers. The last pattern has the highest one, so
    // testing it covers them all; sample data lies behind, within reach of its wider pointer.
    if (!pattern_at.empty() && pattern_at.back() > 0xFFFF)
        reject(FORMAT, "instruments and patterns must lie in the first megabyte");

    ByteBuffer out;
    out.text(song.name, 28);
    out.u8(0x1A);
    out.u8(16);  // file type: module
    out.zeros(2);
    out.le16(uint16_t(order.size()));
    out.le16(uint16_t(song.samples.size()));
    out.le16(uint16_t(patterns.size()));
    out.le16(0);  // flags
    out.le16(TRACKER_VERSION);
    out.le16(SIGNED_SAMPLES);
    out.text("SCRM", 4);
    out.u8(GLOBAL_VOLUME);
    out.u8(song.speed);
    out.u8(song.tempo);
    out.u8(MASTER_VOLUME);
    out.u8(ULTRACLICK);
    out.u8(USE_PAN_TABLE);
    out.zeros(10);
    for (uint8_t setting : settings)
        out.u8(setting);
    for (uint8_t entry : order)
        out.u8(entry);
    for (size_t at : instrument_at)
        out.le16(uint16_t(at));
    for (size_t at : pattern_at)
        out.le16(uint16_t(at));
    // A panning of 0x30 is stored as 0x23; a zero entry gives no panning.
    for (size_t c = 0; c < CHANNEL_SLOTS; ++c)
        out.u8(c < size_t(song.channels) ? uint8_t(PAN_GIVEN | (song.panning[c] >> 4)) : 0);

    // Fills the head up to the paragraph where the first instrument was planned.
    out.align_paragraph();
    for (size_t i = 0; i < song.samples.size(); ++i) {
        expect_at(out, instrument_at[i]);
        write_instrument(out, song.samples[i], data_at[i]);
    }
    for (size_t i = 0; i < patterns.size(); ++i) {
        expect_at(out, pattern_at[i]);
        for (uint8_t b : patterns[i])
            out.u8(b);
        // The padding is not part of the packed length, but the next pointer counts on it.
        out.align_paragraph();
    }
    for (size_t i = 0; i < song.samples.size(); ++i) {
        const Sample& s = song.samples[i];
        expect_at(out, data_at[i]);
        for (float frame : s.frames) {
            if (s.sixteen_bit)
                out.le16(uint16_t(to_signed16(frame)));
            else
                out.u8(uint8_t(to_signed8(frame)));
        }
        out.align_paragraph();
    }
    return out.bytes();
}

}  // namespace demo
