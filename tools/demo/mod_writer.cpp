// The MOD writer: "M.K." layout, 1084-byte header, 64-row patterns of
// 4-byte cells, then the signed 8-bit sample data.
#include <algorithm>
#include <array>

#include "tools/demo/format_writers.h"
#include "tools/demo/writer_checks.h"

namespace demo {
namespace {

// Serialises a Song front to back into a ByteBuffer: name, 31 sample headers, order list, "M.K."
// tag, patterns, sample data. The song's channels, shape and samples are checked before the first
// byte is written, while notes and cells are checked as they are packed. Nothing in the layout
// stores an offset, so the order of the writes is what lets a reader find each part.
const std::string FORMAT = "MOD";
constexpr int CHANNELS = 4;
constexpr size_t SAMPLE_SLOTS = 31;
constexpr size_t ORDER_SLOTS = 128;
// The header counts the length in 16-bit words, at most 65535 of them.
constexpr size_t MAX_SAMPLE_BYTES = 2 * 65535;
constexpr uint8_t RESTART_BYTE = 0x7F;  // what Protracker writes there

// Amiga periods of notes 36 (C-3) to 71 (B-5): the three octaves that every
// Protracker-family player knows.
constexpr uint8_t FIRST_NOTE = 36;
constexpr std::array<uint16_t, 36> PERIODS = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};
static_assert(PERIODS[48 - FIRST_NOTE] == 428, "C-4 plays a sample at its middle-C rate");

// An empty cell gets period 0. Note 48 gives index 48 - 36 = 12, so 428. The lookup relies on
// reject throwing for notes outside the table.
uint16_t period_of(uint8_t note)
{
    if (note == NO_NOTE)
        return 0;
    if (note < FIRST_NOTE || note >= FIRST_NOTE + PERIODS.size())
        reject(FORMAT, "note " + std::to_string(note) + " is outside C-3..B-5");
    return PERIODS[note - FIRST_NOTE];
}

void check_sample(const Sample& s)
{
    if (s.frames.size() % 2 != 0 || s.frames.size() > MAX_SAMPLE_BYTES)
        reject(FORMAT, "sample \"" + s.name + "\" needs an even length up to 131070");
    if (s.loops() && (s.loop_start % 2 != 0 || s.loop_end % 2 != 0 || s.loop_end > s.frames.size()))
        reject(FORMAT, "sample \"" + s.name + "\" needs an even loop inside the data");
    if (s.sixteen_bit)
        reject(FORMAT, "sample \"" + s.name + "\" is 16-bit");
}

void write_sample_header(ByteBuffer& out, const Sample* s)
{
    // A header is 30 bytes: 22 of name, 2 of length, finetune, volume, 2 of loop start and 2 of
    // loop length. The final 1 is the low byte of the big-endian loop length.
    if (s == nullptr) {
        out.zeros(29);
        out.u8(1);  // an unused slot repeats one word: no loop
        return;
    }
    out.text(s->name, 22);
    out.be16(uint16_t(s->frames.size() / 2));
    out.u8(finetune_index(*s, FORMAT));
    out.u8(s->volume);
    out.be16(uint16_t(s->loops() ? s->loop_start / 2 : 0));
    out.be16(uint16_t(s->loops() ? (s->loop_end - s->loop_start) / 2 : 1));
}

// The instrument number is split over two bytes. Instrument 0x12, period 428 (0x1AC), effect 0xC
// and parameter 0x20 become 11 AC 2C 20.
void write_cell(ByteBuffer& out, const Cell& cell)
{
    if (cell.volume != NO_VOLUME || cell.note == NOTE_OFF || cell.effect > 15)
        reject(FORMAT, "a cell carries what a MOD cannot hold");
    const uint16_t period = period_of(cell.note);
    out.u8(uint8_t((cell.instrument & 0x10) | (period >> 8)));
    out.u8(uint8_t(period));
    out.u8(uint8_t(((cell.instrument & 0x0F) << 4) | cell.effect));
    out.u8(cell.param);
}

}  // namespace

Bytes write_mod(const Song& song)
{
    if (song.channels != CHANNELS)
        reject(FORMAT, "an \"M.K.\" module has 4 channels");
    check_song_shape(song, FORMAT, SAMPLE_SLOTS, ORDER_SLOTS);
    for (const Sample& s : song.samples)
        check_sample(s);

    ByteBuffer out;
    out.text(song.name, 20);
    for (size_t i = 0; i < SAMPLE_SLOTS; ++i)
        write_sample_header(out, i < song.samples.size() ? &song.samples[i] : nullptr);
    out.u8(uint8_t(song.order.size()));
    out.u8(RESTART_BYTE);
    uint8_t highest = 0;
    for (size_t i = 0; i < ORDER_SLOTS; ++i) {
        const uint8_t pattern = i < song.order.size() ? song.order[i] : 0;
        // Unused slots hold 0 and so never raise the maximum. Readers work out the pattern count
        // from this list, so the patterns stored below must match it: order 0, 1, 2, 3 gives 4
        // patterns of 64 * 4 * 4 = 1024 bytes.
        highest = std::max(highest, pattern);
        out.u8(pattern);
    }
    out.text("M.K.", 4);

    // Every pattern up to the highest order entry is stored.
    for (int p = 0; p <= highest; ++p)
        for (int row = 0; row < ROWS; ++row)
            for (int c = 0; c < CHANNELS; ++c)
                write_cell(out, song.patterns[size_t(p)].at(row, c));

    // The data must follow in the order of the headers, as only their lengths tell where each
    // sample begins.
    for (const Sample& s : song.samples)
        for (float frame : s.frames)
            out.u8(uint8_t(to_signed8(frame)));
    return out.bytes();
}

}  // namespace demo
