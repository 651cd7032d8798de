// The tracker rules a song plays by. Each loader sets its format's record;
// the player asks the rule, never the format, so a rule is found, tested and
// shared by its name.
#pragma once

#include <cstdint>

struct PlaybackRules {
    // A pattern delay in a row with a pattern break or position jump: after
    // the delay the song plays the row after the target row (Protracker),
    // else the target row itself (Scream Tracker 3).
    uint8_t delayed_break_skips_target_row;
};

inline constexpr PlaybackRules PROTRACKER_RULES = {
    .delayed_break_skips_target_row = 1,
};

inline constexpr PlaybackRules SCREAM_TRACKER_RULES = {
    .delayed_break_skips_target_row = 0,
};
