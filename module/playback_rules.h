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
    // A delayed note (EDx) takes its pitch only on the tick it starts; until
    // then the old note sounds on at its own pitch.
    uint8_t note_delay_holds_pitch;
    // A delay of the row's length or more plays the note at the first tick
    // of the next row when that row has no note: the new pitch, no restart.
    uint8_t late_note_delay_carries_over;
    // The retrigger (E9x) counts the ticks of its own row: it restarts the
    // voice on every tick that is a multiple of x.
    uint8_t retrigger_counts_in_row;
    // Vibrato and tremolo neither move nor sound on the first tick of a row.
    uint8_t vibrato_rests_on_first_tick;
    // Only a tone portamento sets its target; a target once reached is
    // cleared, so a later tone portamento does not slide back to it.
    uint8_t porta_target_kept_until_reached;
    // Portamento up and down stop at the ends of the period table (B-3 and
    // C-1) for the channel's finetune.
    uint8_t slides_stop_at_table_ends;
    // An arpeggio note past B-3 wraps: the first one too high is silent, the
    // ones after it count on from C-1.
    uint8_t arpeggio_wraps_past_top;
    // A sample offset is added to the channel's sample start twice: its own
    // note starts at the offset, later notes without one twice as far in,
    // until an instrument is given again.
    uint8_t sample_offset_moves_start;
    // A sample number without a note sets the new sample's volume at once;
    // the new sample itself takes over at the end of the playing one's loop
    // (or its end), and an empty one stops the voice there.
    uint8_t lone_sample_swaps_at_loop_end;
};

inline constexpr PlaybackRules PROTRACKER_RULES = {
    .delayed_break_skips_target_row = 1,
    .note_delay_holds_pitch = 1,
    .late_note_delay_carries_over = 1,
    .retrigger_counts_in_row = 1,
    .vibrato_rests_on_first_tick = 1,
    .porta_target_kept_until_reached = 1,
    .slides_stop_at_table_ends = 1,
    .arpeggio_wraps_past_top = 1,
    .sample_offset_moves_start = 1,
    .lone_sample_swaps_at_loop_end = 1,
};

inline constexpr PlaybackRules SCREAM_TRACKER_RULES = {
    .delayed_break_skips_target_row = 0,
    .note_delay_holds_pitch = 0,
    .late_note_delay_carries_over = 0,
    .retrigger_counts_in_row = 0,
    .vibrato_rests_on_first_tick = 0,
    .porta_target_kept_until_reached = 0,
    .slides_stop_at_table_ends = 0,
    .arpeggio_wraps_past_top = 0,
    .sample_offset_moves_start = 0,
    .lone_sample_swaps_at_loop_end = 0,
};
