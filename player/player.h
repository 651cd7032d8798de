// The player: a tick-driven sequencer that walks a module's song positions
// and pattern rows, starts notes, carries out the effect commands and hands
// each channel's note start, volume, panning and pitch to the voice table.
//
// The sound driver's timer interrupt calls `player_tick` (through the main
// program's tick hook); the main program starts the player per module, polls
// `player_finished`, moves the song with the position keys and shows the
// status values.
#pragma once

#include <cstdint>

#include "module/module.h"

// Starts playing `module` from position 0, row 0 with its initial speed and
// tempo. Every channel's state is cleared, so nothing of the previous module
// carries over. The module is not owned.
void player_init(const Module* module);

// Gives back what the player took for the song; the module may be freed
// after it.
void player_stop();

// Advances the song by one tick and writes every channel's voice requests.
void player_tick();

// 1 once the song has moved past its last position, else 0.
int player_finished();

// How many times since player_init the song has started over: come back, by a position jump, a pattern
// break or the end of a pattern or of the order list, to a row it had played in the same loop state
// (see restart_record.h; pattern loops and pattern delays do not count), or gone once more round a
// pattern loop that never plays out (see loop_cycle.h). Each round counts once.
uint16_t player_restart_count();

// How many songs player_init has started since the program began, modulo
// 65536: a change tells an onlooker (the host's song limits) that the next
// song plays.
uint16_t player_song_count();

// Position keys ('+' and '-'): move one song position forward or back at the
// next tick; the new position starts at row 0.
void player_next_position();
void player_previous_position();

// Status values, read by the main program's status line.
extern int16_t song_position;  // the position of the row being played
extern uint16_t pattern_row;
extern uint16_t speed;         // ticks per row
extern uint8_t tempo;          // beats per minute; sets the tick rate

// Switches, written by the main program before playing.
extern uint16_t restart_when_done;       // 1: wrap to position 0 at the song's end
extern uint16_t extended_speed_enabled;  // 1: Fxx of 32 and more sets the tempo
extern uint16_t panning_effects_enabled; // 1: the set-panning effects act
