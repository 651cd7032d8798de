// The launcher's hand on the keyboard: it ends a song as if the user had
// pressed Space once the song has played long enough (--time) or has
// started over often enough (--repeat), and ends the run as if the user had
// pressed Esc once the output file cannot be written.
#pragma once

#include <cstdint>
#include <optional>

#include "host/audio_sinks.h"

struct SongLimits {
    // More rounds after the first; -1 for ever. Unset: for ever with the
    // system's /r, else none.
    std::optional<int> repeat;
    std::optional<uint64_t> time_limit_ns;  // emulated time per song
    host::FileSink* file = nullptr;      // kept from the first song on
};

// What else the launcher does as songs play: at each song's first key poll
// (its play has started, its first tick has not come) and at every poll.
struct SongWatchers {
    void (*song_starts)() = nullptr;  // may measure the song (which moves the player's song count on)
    void (*polled)() = nullptr;
};

// Hands the keyboard service the launcher's key source.
void watch_songs(const SongLimits& limits, const SongWatchers& watchers = {});
