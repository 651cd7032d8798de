// Packed tracks: what one channel plays during one pattern, as row records of
// opcodes with one operand byte each, with runs of up to 8 identical rows
// folded into one record, ended by a 0x00 byte.
//
// Row record: header byte (bits 7..5 = rows - 1, bits 4..0 = record length in
// bytes, header included), then opcode/operand pairs.
//
// One writer (used by the loaders while a module loads) and one reader (used
// by the player's tick) exist for the whole program.
#pragma once

#include <cstdint>

#include "module/module.h"

enum Opcode : uint8_t {
    OP_END = 0,  // returned by the reader when a row's bytes are used up
    OP_NOTE = 1,
    OP_INSTRUMENT = 2,
    OP_PT_ARPEGGIO = 3,  // Protracker effect n is opcode 3 + n
    OP_PT_PORTA_UP = 4,
    OP_PT_PORTA_DOWN = 5,
    OP_PT_TONE_PORTA = 6,
    OP_PT_VIBRATO = 7,
    OP_PT_TONE_PORTA_VOLSLIDE = 8,
    OP_PT_VIBRATO_VOLSLIDE = 9,
    OP_PT_TREMOLO = 10,
    OP_PT_SET_PANNING = 11,
    OP_PT_SAMPLE_OFFSET = 12,
    OP_PT_VOLSLIDE = 13,
    OP_PT_POSITION_JUMP = 14,
    OP_PT_SET_VOLUME = 15,
    OP_PT_PATTERN_BREAK = 16,
    OP_PT_EXTENDED = 17,
    OP_PT_SET_SPEED = 18,
    OP_S3M_SET_SPEED = 19,
    OP_S3M_VOLSLIDE = 20,
    OP_S3M_PORTA_DOWN = 21,
    OP_S3M_PORTA_UP = 22,
    OP_S3M_TREMOR = 23,
    OP_S3M_RETRIG = 24,
    OP_S3M_SET_TEMPO = 25,
    OP_S3M_COMBINED_VOLSLIDE = 26,  // the volume-slide half of K and L
    OP_S3M_FINE_VIBRATO = 27,       // U
    OP_S3M_GLOBAL_VOLUME = 28,      // V
    OP_S3M_PARAMETER = 29,          // a parameter without a command
    OP_S3M_NOTE_OFF = 30,           // ^^^
    OP_S3M_SPECIAL = 31,            // S, with its own parameter
};

constexpr uint8_t OP_PT_FIRST = OP_PT_ARPEGGIO;
constexpr uint8_t OP_LAST = OP_S3M_SPECIAL;

// Protracker effect numbers as the loaders use them (opcode = 3 + effect).
constexpr uint8_t PT_EFFECT_VOLSLIDE = 0x0A;
constexpr uint8_t PT_EFFECT_SET_VOLUME = 0x0C;

// Row header fields.
constexpr uint8_t ROW_LENGTH_MASK = 0x1F;
constexpr uint8_t ROW_REPEAT_SHIFT = 5;
constexpr uint8_t ROW_REPEAT_STEP = 0x20;
constexpr uint8_t ROW_MAX_REPEAT = 8;

// Operand bytes that follow each opcode: 1 for opcodes 1..31, else 0.
uint8_t opcode_operand_count(uint8_t opcode);

// ---------------------------------------------------------------- writer

// Allocates the writer's buffer; 0 with "Error allocating structure".
int track_writer_open();
// Frees the buffer if there is one.
void track_writer_close();

void track_begin();
// Appends one byte; when the buffer cannot grow, the byte is dropped.
void track_put_byte(uint8_t value);
void track_put_note(uint8_t note);
void track_put_instrument(uint8_t sample_index);
// Protracker effect 0..15 as opcode 3 + effect; effect 0 with parameter 0 is
// an empty effect column and writes nothing.
void track_put_effect(uint8_t effect, uint8_t parameter);
// Closes the current row (called for every row, empty ones too), folding it
// into the previous record when it repeats that record's opcodes.
void track_end_row();
// A heap copy of exactly the finished track, or null with
// "Error allocating structure".
PackedTrack* track_finish();

// ---------------------------------------------------------------- reader

// The record that holds the given row, or null when the track ends before it.
const PackedTrack* track_find_row(const PackedTrack* track, uint16_t row);
// Makes the record the open row.
void row_open(const PackedTrack* record);
// The next byte of the open row, or 0 once the row is used up.
uint8_t row_next_byte();
// Skips the operand bytes of an opcode the caller does not handle.
void row_skip_operands(uint8_t opcode);
