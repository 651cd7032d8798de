// The engine's link to the page's worker (engine-worker.js): the program's
// state handed over as numbers, and the entry that runs the program.
#pragma once

#include <cstdint>

// The status the worker receives now and then (pageStatus): the player's
// values, then the card's voices as card_view.h lays them out.
enum StatusField : int32_t {
    STATUS_SONG_POSITION,
    STATUS_PATTERN_ROW,
    STATUS_SPEED,
    STATUS_TEMPO,
    STATUS_SONG_COUNT,     // songs started since the program began
    STATUS_HELD,           // 1 while the listener has paused the song
    STATUS_FIELDS,         // the voices follow
};

// How often the status goes to the page, at most, in wall-clock time.
constexpr double STATUS_INTERVAL_MS = 25;

// Hands the page the status if STATUS_INTERVAL_MS have passed since the last.
void post_status_if_due();
