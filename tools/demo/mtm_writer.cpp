// The MTM writer: a 66-byte header, 37-byte sample records, the order,
// the stored tracks (each distinct channel column once; track 0 is the empty
// one and is not stored), the pattern sequences, the comment, then the
// unsigned 8-bit sample data.
#include <algorithm>
#include <array>
#include <map>

#include "tools/demo/format_writers.h"
#include "tools/demo/writer_checks.h"

namespace demo {
namespace {

const std::string FORMAT = "MTM";
constexpr uint8_t VERSION = 0x10;
constexpr int MAX_CHANNELS = 32;
constexpr size_t MAX_SAMPLES = 63;  // six bits of instrument number
constexpr size_t ORDER_SLOTS = 128;
constexpr size_t TRACK_BYTES = ROWS * 3;
constexpr size_t COMMENT_LINE = 40;  // the comment is shown as 40-column lines
constexpr uint8_t NOTE_BASE = 24;    // a stored note n plays note n + 24

using Track = std::array<uint8_t, TRACK_BYTES>;

Track track_of(const Pattern& pattern, int channel)
{
    Track track{};
    for (int row = 0; row < ROWS; ++row) {
        const Cell& cell = pattern.at(row, channel);
        if (cell.volume != NO_VOLUME || cell.note == NOTE_OFF || cell.effect > 15)
            reject(FORMAT, "a cell carries what an MTM track cannot hold");
        uint8_t note = 0;
        if (cell.note != NO_NOTE) {
            if (cell.note <= NOTE_BASE || cell.note > NOTE_BASE + 63)
                reject(FORMAT, "note " + std::to_string(cell.note) + " is outside the stored range");
            note = uint8_t(cell.note - NOTE_BASE);
        }
        uint8_t* bytes = &track[size_t(row) * 3];
        bytes[0] = uint8_t((note << 2) | ((cell.instrument >> 4) & 0x03));
        bytes[1] = uint8_t(((cell.instrument & 0x0F) << 4) | cell.effect);
        bytes[2] = cell.param;
    }
    return track;
}

void write_sample_record(ByteBuffer& out, const Sample& s)
{
    if (s.sixteen_bit)
        reject(FORMAT, "sample \"" + s.name + "\": the demo MTM keeps 8-bit samples");
    out.text(s.name, 22);
    out.le32(uint32_t(s.frames.size()));
    out.le32(uint32_t(s.loops() ? s.loop_start : 0));
    out.le32(uint32_t(s.loops() ? s.loop_end : 0));
    out.u8(finetune_index(s, FORMAT));
    out.u8(s.volume);
    out.u8(0);  // attribute: 8-bit data
}

// The comment as 40-byte lines, one per line of the text, NUL-padded.
Bytes comment_block(const std::string& comment)
{
    Bytes block;
    size_t start = 0;
    while (start < comment.size()) {
        size_t end = comment.find('\n', start);
        if (end == std::string::npos)
            end = comment.size();
        if (end - start > COMMENT_LINE)
            reject(FORMAT, "comment lines hold 40 characters");
        Bytes line(COMMENT_LINE, 0);
        std::copy(comment.begin() + long(start), comment.begin() + long(end), line.begin());
        block.insert(block.end(), line.begin(), line.end());
        start = end + 1;
    }
    return block;
}

}  // namespace

Bytes write_mtm(const Song& song)
{
    if (song.channels < 1 || song.channels > MAX_CHANNELS || song.panning.size() != size_t(song.channels))
        reject(FORMAT, "1 to 32 channels, each with a panning");
    check_song_shape(song, FORMAT, MAX_SAMPLES, ORDER_SLOTS);
    if (song.patterns.size() > 256)
        reject(FORMAT, "at most 256 patterns");

    // Distinct columns become stored tracks 1, 2, ...; empty columns use 0.
    std::map<Track, uint16_t> numbers;
    std::vector<const Track*> stored;
    std::vector<std::array<uint16_t, MAX_CHANNELS>> sequences(song.patterns.size());
    const Track empty{};
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        sequences[p].fill(0);
        for (int c = 0; c < song.channels; ++c) {
            const Track track = track_of(song.patterns[p], c);
            if (track == empty)
                continue;
            auto [entry, added] = numbers.emplace(track, uint16_t(stored.size() + 1));
            if (added)
                stored.push_back(&entry->first);
            sequences[p][size_t(c)] = entry->second;
        }
    }
    const Bytes comment = comment_block(song.comment);

    ByteBuffer out;
    out.text("MTM", 3);
    out.u8(VERSION);
    out.text(song.name, 20);
    out.le16(uint16_t(stored.size()));
    out.u8(uint8_t(song.patterns.size() - 1));
    out.u8(uint8_t(song.order.size() - 1));
    out.le16(uint16_t(comment.size()));
    out.u8(uint8_t(song.samples.size()));
    out.u8(0);              // attribute byte
    out.u8(ROWS);           // rows per track
    out.u8(uint8_t(song.channels));
    for (int c = 0; c < MAX_CHANNELS; ++c)
        out.u8(c < song.channels ? uint8_t(song.panning[size_t(c)] >> 4) : 8);

    for (const Sample& s : song.samples)
        write_sample_record(out, s);
    for (size_t i = 0; i < ORDER_SLOTS; ++i)
        out.u8(i < song.order.size() ? song.order[i] : 0);
    for (const Track* track : stored)
        for (uint8_t b : *track)
            out.u8(b);
    for (const auto& sequence : sequences)
        for (uint16_t number : sequence)
            out.le16(number);
    for (uint8_t b : comment)
        out.u8(b);
    for (const Sample& s : song.samples)
        for (float frame : s.frames)
            out.u8(uint8_t(to_signed8(frame)) ^ 0x80);  // unsigned: offset by half the range
    return out.bytes();
}

}  // namespace demo
