// The packed track writer and reader: exact bytes for known tracks, folding
// of repeated rows, and the reader's behaviour at the ends of rows and tracks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "dos/dos.h"
#include "dos/host/host_heap.h"
#include "module/packed_track.h"
#include "support/module_builders.h"

using builders::Bytes;

namespace {

// A row is written by a function of the put operations.
using RowWriter = std::function<void()>;

struct Writer {
    Writer() { EXPECT_EQ(track_writer_open(), 1); }
    ~Writer() { track_writer_close(); }
};

struct TrackDeleter {
    void operator()(PackedTrack* t) const { dos_free(t); }
};
using TrackPtr = std::unique_ptr<PackedTrack, TrackDeleter>;

// Writes 64 rows: rows[r] for the rows given, empty rows after them.
TrackPtr write_track(const std::vector<RowWriter>& rows)
{
    track_begin();
    for (size_t r = 0; r < 64; ++r) {
        if (r < rows.size() && rows[r])
            rows[r]();
        track_end_row();
    }
    return TrackPtr(track_finish());
}

RowWriter note_row(uint8_t note) { return [=] { track_put_note(note); }; }

}  // namespace

TEST(PackedTrack, WritesTheDocumentedBytes)
{
    Writer writer;
    struct Case {
        const char* what;
        std::vector<RowWriter> rows;
        Bytes expected;
    };
    const RowWriter example_row = [] {
        track_put_instrument(0);
        track_put_note(48);
        track_put_effect(0x0C, 0x40);
    };
    const std::vector<Case> cases = {
        {"note, sample and set-volume in row 0",
         {example_row},
         {0x07, 0x02, 0x00, 0x01, 0x30, 0x0F, 0x40, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xC1, 0x00}},
        {"64 empty rows", {}, {0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0x00}},
        {"nine identical rows: 8 folded, the ninth a new record",
         std::vector<RowWriter>(9, note_row(50)),
         {0xE3, 0x01, 50, 0x03, 0x01, 50, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xC1, 0x00}},
        {"identical rows apart are not folded",
         {note_row(50), note_row(51), note_row(50)},
         {0x03, 0x01, 50, 0x03, 0x01, 51, 0x03, 0x01, 50, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0x81, 0x00}},
        {"effect 0 with parameter 0 writes nothing, with a parameter an arpeggio",
         {[] { track_put_effect(0, 0); }, [] { track_put_effect(0, 0x37); }},
         {0x01, 0x03, 0x03, 0x37, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xA1, 0x00}},
        {"an own opcode is written also with parameter 0",
         {[] { track_put_byte(OP_S3M_SET_SPEED); track_put_byte(0); }},
         {0x03, OP_S3M_SET_SPEED, 0x00, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xC1, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackPtr track = write_track(c.rows);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(builders::track_bytes(track.get()), c.expected);
    }
}

TEST(PackedTrack, LongRowsGrowTheBufferAndReadBack)
{
    Writer writer;
    // 64 different rows of 10 opcodes each: far more than the first buffer.
    std::vector<RowWriter> rows;
    for (uint8_t r = 0; r < 64; ++r)
        rows.push_back([r] {
            for (uint8_t k = 0; k < 10; ++k)
                track_put_effect(uint8_t(1 + k), uint8_t(r * 3 + k));
        });
    TrackPtr track = write_track(rows);
    ASSERT_NE(track, nullptr);
    const auto read = builders::track_rows(track.get());
    for (uint8_t r = 0; r < 64; ++r) {
        ASSERT_EQ(read[r].size(), 10u) << "row " << int(r);
        for (uint8_t k = 0; k < 10; ++k)
            EXPECT_EQ(read[r][k], builders::Op(uint8_t(OP_PT_FIRST + 1 + k), uint8_t(r * 3 + k)));
    }
    EXPECT_EQ(builders::track_bytes(track.get()).size(), 64u * 21 + 1);
}

TEST(PackedTrack, ABufferThatCannotGrowDropsBytesButKeepsTheTrackWellFormed)
{
    // Every row holds three effects (a 7-byte record). The heap refuses to
    // grow the first 128-byte buffer until row `regrow_at`: bytes that would
    // come closer than 16 bytes to its end are dropped, whole rows go empty,
    // and from `regrow_at` on the buffer grows again.
    constexpr size_t FIRST_BUFFER = 128, MARGIN = 16, RECORD = 7, REGROW_AT = 40;
    Writer writer;
    track_begin();
    host_heap_fail_after(0);
    for (uint8_t r = 0; r < 64; ++r) {
        if (r == REGROW_AT)
            host_heap_fail_after(-1);
        for (uint8_t k = 0; k < 3; ++k)
            track_put_effect(uint8_t(1 + k), r);
        track_end_row();
    }
    host_heap_fail_after(-1);
    TrackPtr track(track_finish());
    ASSERT_NE(track, nullptr);
    const auto rows = builders::track_rows(track.get());
    ASSERT_EQ(rows.size(), 64u);
    for (size_t r = 0; r < 64; ++r) {
        // Row r's header sits at RECORD * r, so the write position behind its
        // last byte is RECORD * (r + 1): it must not pass the buffer less the margin.
        const bool fitted = RECORD * (r + 1) <= FIRST_BUFFER - MARGIN;
        const bool whole = fitted || r >= REGROW_AT;
        EXPECT_EQ(rows[r].size(), whole ? 3u : 0u) << "row " << r;
        if (whole) {
            EXPECT_EQ(rows[r][2], builders::Op(OP_PT_FIRST + 3, uint8_t(r))) << "row " << r;
        }
    }
    // The records still cover exactly 64 rows before the terminator.
    size_t covered = 0;
    const uint8_t* p = track.get();
    for (; *p != 0; p += *p & 0x1F)
        covered += (*p >> 5) + 1;
    EXPECT_EQ(covered, 64u);
}

TEST(PackedTrack, FindRowWalksRecordsAndStopsAtTheEnd)
{
    // Records: rows 0..2 (3 rows), row 3 (1 row), terminator.
    const uint8_t track[] = {0x43, 0x01, 48, 0x03, 0x01, 49, 0x00};
    struct Case { uint16_t row; int record_offset; };  // -1: null
    for (const Case& c : {Case{0, 0}, Case{2, 0}, Case{3, 3}, Case{4, -1}, Case{64, -1}, Case{65535, -1}}) {
        const PackedTrack* found = track_find_row(track, c.row);
        if (c.record_offset < 0)
            EXPECT_EQ(found, nullptr) << "row " << c.row;
        else
            EXPECT_EQ(found, track + c.record_offset) << "row " << c.row;
    }
    const uint8_t empty_track[] = {0x00};
    EXPECT_EQ(track_find_row(empty_track, 0), nullptr);
}

TEST(PackedTrack, ReaderYieldsZeroPastTheEndOfARowAndCanReopen)
{
    const uint8_t track[] = {0x05, OP_NOTE, 48, OP_PT_SET_VOLUME, 0x20, 0x03, 0x01, 0x30, 0x00};
    for (int pass = 0; pass < 2; ++pass) {
        row_open(track);
        EXPECT_EQ(row_next_byte(), OP_NOTE);
        row_skip_operands(OP_NOTE);
        EXPECT_EQ(row_next_byte(), OP_PT_SET_VOLUME);
        EXPECT_EQ(row_next_byte(), 0x20);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(row_next_byte(), 0) << "does not run into the next record";
    }
    // Skipping an opcode without operands takes nothing.
    row_open(track);
    row_skip_operands(0x80);
    EXPECT_EQ(row_next_byte(), OP_NOTE);
}

TEST(PackedTrack, OperandCounts)
{
    for (int op = 0; op < 256; ++op)
        EXPECT_EQ(opcode_operand_count(uint8_t(op)), op >= 1 && op <= 31 ? 1 : 0) << op;
}
