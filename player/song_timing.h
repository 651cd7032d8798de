// Whether an "M.K." song is VBlank-timed. Trackers without a tempo command
// read every Fxx as a speed, and their songs went out under the same "M.K."
// as Protracker's. The MOD loader marks a song whose patterns hold what such
// songs hold (Module::vblank_candidate); this walks it both ways: it is
// VBlank-timed when, read with tempi, it lasts 8 minutes or more and, read
// with every Fxx as a speed, it is shorter. (Songs whose Fxx are tempi
// rarely run that long; songs read with the wrong timing do, some for half
// an hour.)
#pragma once

#include "module/module.h"

// Sets module->rules.vblank_timing for a marked module and clears the mark;
// leaves any other module alone. It walks the song with the player (see
// song_length.h), so it runs only while no song plays: after load_module,
// before player_init.
void decide_song_timing(Module* module);
