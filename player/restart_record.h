// The record of where the song has been, which tells when it starts over.
// The song has started over when a jump, a break or the end of a pattern or
// of the order list brings it back to a row it played before in the same
// loop state: the same pattern-loop marks and counts on every channel and in
// the shared loop, so a loop whose count runs on across a break or jump is
// not taken for a restart while its passes still differ.
//
// Most rows play with no loop count running; those are kept as one bit per
// position and row. A count runs only inside a loop's repeats, and a jump or
// break lands there only when a loop spans it: such landings are kept with a
// hash of the whole loop state in a small table. The bits leave the marks
// out: with no count running a mark decides only where a later loop of a
// pattern that sets no mark of its own goes back to, and keeping it would
// make a song whose loops move the marks end its first round only after a
// second one. The sequencer starts the record afresh at every restart and
// after a position key.
#pragma once

#include <cstdint>

// Makes an empty record for a song of `positions` positions; the bits of its rows
// live on the heap, not in the program's segment, which the DOS edition
// keeps for code. Without the memory for them, every landing is taken for
// a restart, so the song still ends.
void restart_record_start(uint16_t positions);
// Gives back what restart_record_start took.
void restart_record_end();

// Forgets every row and landing.
void restart_record_clear();

// Records the row the sequencer has just fetched (song_position,
// pattern_row, with the loop state as it stands). `landed` is 1 when the
// song itself moved there (a jump, a break, a pattern's or the order list's
// end); it returns 1 when such a move came back to a row played before in
// the same loop state.
int restart_record_visit(int landed);
