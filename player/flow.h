// The song's flow: where the song goes at each row change. One record holds
// the pending position jump and pattern break, the pattern delay and the
// shared pattern loop; the effects ask for a jump, break, delay or loop
// through the functions below, and the sequencer moves the song with
// flow_row_change. Everything else reads the record through song_flow().
#pragma once

#include <cstdint>

// position_step values: the row change adds position_step - 2 to the
// position, or goes to jump_position for STEP_JUMP.
constexpr uint16_t STEP_NONE = 0;
constexpr uint16_t STEP_BACK = 1;
constexpr uint16_t STEP_STAY = 2;
constexpr uint16_t STEP_FORWARD = 3;
constexpr uint16_t STEP_JUMP = 4;

// loop_jump_row when no pattern loop jumps at the end of this row.
constexpr uint16_t NO_LOOP_JUMP = 0xFFFF;
// current_pattern_rows before the first fetch: no end to reach yet.
constexpr uint16_t ROWS_NOT_FETCHED = 0xFFFF;

// As a song starts: the first row change stays at position 0 and fetches
// row 0.
struct Flow {
    uint16_t position_step = STEP_STAY;  // pending change of position, STEP_*
    uint16_t break_row = 0;              // row the next position starts at
    uint16_t jump_position = 0;          // target of a pending STEP_JUMP
    uint16_t current_pattern_rows = ROWS_NOT_FETCHED;  // rows of the pattern last fetched
    uint8_t pattern_delay = 0;           // rows still to repeat (0 = none)
    uint8_t pattern_delay_request = 0;   // a delay set in this row, taken at the row change
    uint16_t loop_jump_row = NO_LOOP_JUMP;  // row a pattern loop goes back to at the row change
    // The shared pattern loop (Protracker loops live in each channel's state).
    uint16_t loop_row = 0;
    uint16_t loop_count = 0;
    uint16_t step_from_key = 0;  // the pending step came from a position key, not from the song
    // The song itself has moved to another place since the last row fetch;
    // a pattern delay can hold the fetch back for some rows.
    uint16_t song_moved = 0;
    uint16_t row_was_delayed = 0;  // the row now ending was held by a pattern delay
    // How often the song has started over (see restart_record.h) or gone
    // once more round an endless pattern loop.
    uint16_t restart_count = 0;
};

const Flow& song_flow();
// A new song: the record as a song starts, and a fresh record of its rows.
void flow_start();

// What a row change did.
constexpr uint8_t ROW_SONG_ENDED = 0;  // the song is over
constexpr uint8_t ROW_HELD = 1;        // a pattern delay repeats the row: nothing to fetch
constexpr uint8_t ROW_NEW = 2;         // song_position and pattern_row name the row to fetch
// The next row, or the repeated one of a pattern delay, at the place any
// pending jump, break, loop or key leads to.
uint8_t flow_row_change();

// The pattern at the current position, or -1 when the position names none
// the module has (it then plays as an empty pattern).
int16_t flow_current_pattern();

// What the effects ask for, each taken at the next row change.
void flow_position_jump(uint8_t position);
void flow_pattern_break(uint8_t row);
// A pattern delay of `rows` more rows (EEx, SEx), asked on a row's first tick.
void flow_pattern_delay(uint8_t rows);
// A pattern loop (E6x, SBx) of current_channel, asked on a row's first tick.
void flow_pattern_loop(uint8_t count);

// A position key: back one position or forward one, from row 0.
void flow_key_step(uint16_t step);
