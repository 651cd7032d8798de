// The song's time on the status line: how long it has played and the
// length of one round of it, "0:12/1:45" ("--:--" for a song that neither
// ends nor starts over within an hour's ticks), after the system's values.
#pragma once

// The song plays (its first key poll, before its first tick): its round is
// measured and its time starts.
void song_time_starts();

// At every key poll: the time shown moves on.
void song_time_moves_on();
