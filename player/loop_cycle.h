// Endless pattern loops. Some loops never play out: two E6x on one channel
// that share its mark and count re-arm each other for ever. Such a song
// repeats its row order exactly, so it has started over even though no jump
// or break brings it back. The sequencer's state that decides the row order
// is compared at every loop jump with one saved snapshot (Brent's cycle
// search: the snapshot is taken again whenever the number of loop jumps in
// the current position reaches a power of two), so the cycle is found
// within a few rounds of it with constant memory. A loop that plays out
// never repeats its state and is never taken for a cycle.
#pragma once

#include <cstdint>

// Forgets the snapshot: the song has moved to a position (or starts).
void loop_cycle_clear();

// Called after each loop jump the sequencer takes. Returns 1 when the row
// order state has come round to the snapshot again: once when the cycle is
// found, then once at every further round of it.
int loop_cycle_completed();
