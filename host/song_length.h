// The length of one round of the song that is about to play, by the walk
// plinkar-info times songs with (player/song_length.h), so that the status
// line and the tool agree.
#pragma once

#include <cstdint>

struct SongRound {
    uint64_t microseconds = 0;
    bool complete = false;  // false: neither ended nor started over within the walk's limit
};

// Measures the song the player has been started on (player_init) and that
// has not ticked yet, and leaves the player and the voice slots as they
// were, so the song then plays as if it had not been measured. The song
// count moves on (the player is started over on the song twice).
SongRound measure_started_song();
