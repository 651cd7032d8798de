// The packed track writer (used by the loaders) and row reader (used by the
// player's tick).
#include "module/packed_track.h"

#include "dos/dos.h"
#include "dos/error_texts.h"
#include "dos/text.h"

namespace {

// Builds packed tracks in one shared, growing buffer and reads their row records back.
// track_writer_open must succeed before track_begin; each row's opcodes are then appended and
// closed by track_end_row, and track_finish copies the result to a heap block of its own, so the
// buffer serves the next track. A reader finds a record with track_find_row, opens it with
// row_open and takes its bytes until the record ends. Both sides keep their place in file-level
// variables, so one track is written and one row read at a time.
constexpr uint16_t BUFFER_STEP = 128;
// Bytes kept free behind write_pos after every append: row headers and the
// terminator are written into this margin without a check.
constexpr uint16_t BUFFER_MARGIN = 16;

uint8_t* track_buffer = nullptr;
uint16_t track_capacity = 0;
uint16_t row_start = 0;
uint16_t last_row_start = 0;
uint16_t write_pos = 0;

const uint8_t* row_pos = nullptr;
const uint8_t* row_end = nullptr;

}  // namespace

uint8_t opcode_operand_count(uint8_t opcode)
{
    return opcode >= OP_NOTE && opcode <= OP_LAST ? 1 : 0;
}

// ---------------------------------------------------------------- writer

int track_writer_open()
{
    track_capacity = BUFFER_STEP;
    track_buffer = static_cast<uint8_t*>(dos_malloc(track_capacity));
    if (track_buffer == nullptr) {
        last_error = error_messages[ERR_ALLOCATING];
        return 0;
    }
    return 1;
}

void track_writer_close()
{
    if (track_buffer != nullptr)
        dos_free(track_buffer);
    track_buffer = nullptr;
    track_capacity = 0;
}

// The zero header at offset 0 has length 0, which no finished row matches, so the first row is
// never merged into a previous one.
void track_begin()
{
    row_start = 0;
    write_pos = 1;
    last_row_start = 0;
    track_buffer[0] = 0;
}

void track_put_byte(uint8_t value)
{
    track_buffer[write_pos++] = value;
    if (write_pos <= track_capacity - BUFFER_MARGIN)
        return;
    void* grown = dos_realloc(track_buffer, uint32_t(track_capacity) + BUFFER_STEP);
    if (grown == nullptr) {
        --write_pos;  // dropped: the track stays well formed, one byte short
        return;
    }
    track_buffer = static_cast<uint8_t*>(grown);
    track_capacity += BUFFER_STEP;
}

void track_put_note(uint8_t note)
{
    track_put_byte(OP_NOTE);
    track_put_byte(note);
}

void track_put_instrument(uint8_t sample_index)
{
    track_put_byte(OP_INSTRUMENT);
    track_put_byte(sample_index);
}

void track_put_effect(uint8_t effect, uint8_t parameter)
{
    // Effect 0 with parameter 0 means no effect here; the S3M loader writes its arpeggio opcode
    // directly to keep a zero parameter.
    if (effect == 0 && parameter == 0)
        return;
    track_put_byte(uint8_t(OP_PT_FIRST + effect));
    track_put_byte(parameter);
}

void track_end_row()
{
    const uint8_t previous = track_buffer[last_row_start];
    const uint8_t previous_rows = uint8_t((previous >> ROW_REPEAT_SHIFT) + 1);
    const uint8_t previous_length = previous & ROW_LENGTH_MASK;
    // Counts the header byte too: a row holding just a note has length 3, an empty row 1.
    const uint16_t length = uint16_t(write_pos - row_start);

    if (previous_rows < ROW_MAX_REPEAT && length == previous_length &&
        mem_compare(track_buffer + last_row_start + 1, track_buffer + row_start + 1, length - 1) == 0) {
        // An identical row only raises the previous header's repeat count; its bytes are then
        // overwritten by the next row.
        track_buffer[last_row_start] = uint8_t(previous + ROW_REPEAT_STEP);
        write_pos = uint16_t(row_start + 1);
        return;
    }
    track_buffer[row_start] = uint8_t(length);
    last_row_start = row_start;
    row_start = write_pos;
    ++write_pos;
}

PackedTrack* track_finish()
{
    // The zero header ends the track; write_pos is already one past it, so the copy includes it.
    track_buffer[row_start] = 0;
    PackedTrack* track = static_cast<PackedTrack*>(dos_malloc(write_pos));
    if (track == nullptr) {
        last_error = error_messages[ERR_ALLOCATING];
        return nullptr;
    }
    mem_copy(track, track_buffer, write_pos);
    return track;
}

// ---------------------------------------------------------------- reader

const PackedTrack* track_find_row(const PackedTrack* track, uint16_t row)
{
    for (;;) {
        const uint8_t header = *track;
        if (header == 0)
            return nullptr;
        const uint16_t rows = uint16_t((header >> ROW_REPEAT_SHIFT) + 1);
        if (row < rows)
            return track;
        // Row 4 behind a record covering 3 rows becomes row 1 of what follows.
        row = uint16_t(row - rows);
        track += header & ROW_LENGTH_MASK;
    }
}

void row_open(const PackedTrack* record)
{
    row_end = record + (*record & ROW_LENGTH_MASK);
    row_pos = record + 1;
}

uint8_t row_next_byte()
{
    // Reading past the record yields 0 and does not run into the next header.
    if (row_pos >= row_end)
        return 0;
    return *row_pos++;
}

void row_skip_operands(uint8_t opcode)
{
    for (uint8_t i = opcode_operand_count(opcode); i > 0; --i)
        row_next_byte();
}
