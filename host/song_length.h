// The length of one round of a song, measured as plinkar-info measures it:
// the player run without sound over the module, tick after tick, each as
// long as the card's timer makes it at the tempo in force before it, to the
// song's end or to where it first starts over.
#pragma once

#include <cstdint>

struct SongRound {
    uint64_t microseconds = 0;
    bool complete = false;  // false: neither ended nor started over within SONG_ROUND_TICK_LIMIT ticks
};

// About an hour at 125 bpm.
constexpr unsigned long SONG_ROUND_TICK_LIMIT = 200000;

// Measures the song the player has been started on (player_init) and that
// has not ticked yet, and leaves the player and the voice slots as they
// were, so the song then plays as if it had not been measured. The song
// count moves on (the player is started over on the song twice).
SongRound measure_started_song();
