// The tracker rules a song plays by. Each loader sets its format's record;
// the player asks the rule, never the format, so a rule is found, tested and
// shared by its name.
#pragma once

#include <cstdint>

struct PlaybackRules {
    // The song comes from a tracker whose tempo was the Amiga's vertical
    // blank: every Fxx sets the speed, and the tempo stays 125 (Startracker
    // files, and the "M.K." songs that read so, see song_timing.h).
    uint8_t vblank_timing;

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
    // A sample offset moves the channel's sample start, until an instrument
    // is given again: twice in a row with a note (the note starts at the
    // offset, later notes without one twice as far in), once in a row
    // without. An offset that reaches past what is left of the sample keeps
    // the start and leaves the channel one word to play.
    uint8_t sample_offset_moves_start;
    // A sample number without a note sets the new sample's volume at once;
    // the new sample itself takes over at the end of the playing one's loop
    // (or its end), and an empty one stops the voice there. On a channel
    // that has never played a note it starts nothing.
    uint8_t lone_sample_swaps_at_loop_end;
    // Normal volume slides (D0y, Dx0, the slide half of K and L) wait for
    // tick 1; fine slides act on tick 0 only. Scream Tracker's "fast slides"
    // (a header flag, or any file saved by its version 3.00) clear it, and
    // normal slides act on tick 0 too.
    uint8_t volume_slides_wait_a_tick;
    // The volume-slide half of K and L never acts on tick 0, fast slides or
    // not (so its fine slides do nothing).
    uint8_t combined_slides_wait_a_tick;
    // One "last non-zero parameter" per channel serves D, E, F, I, J, K, L,
    // Q, R and S when their parameter is 0; an empty command with a
    // parameter feeds it too.
    uint8_t shared_effect_memory;
    // Periods run up to 32767 (and the voice gets at least period 64); a
    // slide up that reaches period 0 stops the note instead of wrapping.
    uint8_t wide_period_range;
    // The song's global volume (header and V) scales every channel.
    uint8_t global_volume_scales;
    // A retrigger waits for tick 1 and leaves a stopped or cut note stopped.
    uint8_t retrigger_skips_first_tick;
    // A note cut (SCx, and ^^^) stops the note until the next one starts.
    uint8_t note_cut_stops_note;
    // A slide up or down right after an arpeggio starts from the last
    // arpeggiated note.
    uint8_t slides_follow_arpeggio;
    // Sample offset: past the end of an unlooped sample the note stops, past
    // the loop end of a looped one it wraps into the loop.
    uint8_t offset_wraps_into_loop;
    // A tone portamento with a sample number keeps the playing sample and
    // takes only the new sample's volume.
    uint8_t tone_porta_keeps_sample;
    // Of several pattern delays in one row the first counts (else the last).
    uint8_t first_pattern_delay_wins;
    // A pattern loop in a delayed row counts on every pass of the row.
    uint8_t loop_counts_every_pass;

    // Protracker and MultiTracker timing and finetune.
    // A tempo set by Fxx times the ticks after the one that read it; that
    // tick still lasts as long as the old tempo says.
    uint8_t tempo_waits_a_tick;
    // Fxx keeps speed and tempo together: a speed also sets the tempo back
    // to 125, a tempo the speed back to 6; a row that sets both keeps both.
    uint8_t speed_resets_tempo;
    // E5x only stores the channel's finetune, which the row's own note and
    // later notes without a sample number are tuned with; a sample number
    // brings back the sample's own.
    uint8_t notes_take_channel_finetune;

    // Scream Tracker 3's remaining ways.
    // Under the shared memory, every command's non-zero parameter sets it,
    // also of the commands that do not recall it (H and U keep their own
    // vibrato memory as well); the volume column is no command.
    uint8_t every_command_feeds_memory;
    // Dxy reads a low nibble F first: DxF is a fine slide up by x (DFF by
    // 15), DFy a fine slide down by y, and with both nibbles set, neither F,
    // the slide goes down by y.
    uint8_t volume_slide_low_nibble_first;
    // D0F and DF0 act on tick 0 as well, also where normal slides wait a tick.
    uint8_t slides_by_15_act_on_first_tick;
    // A note without a sample number and without an offset starts at the
    // channel's last offset (by the same rule past the end); a sample number
    // sets it back to the sample's start.
    uint8_t bare_note_takes_last_offset;
    // The retrigger restarts the note at the sample's start, not at an offset.
    uint8_t retrigger_starts_at_sample_start;
    // A pattern delay of 0 is no delay: a later one of the same row counts.
    uint8_t zero_pattern_delay_ignored;
    // A note whose period would lie past the widest range (32767) gets 32767,
    // the lowest pitch, rather than the period's low 16 bits.
    uint8_t note_periods_stop_at_lowest_pitch;
    // Notes and slides keep the channel's period inside the Amiga range
    // (452 to 3424: Protracker's B-3 to C-1): an S3M header flag.
    uint8_t amiga_period_limits;
    // A tone portamento right after an arpeggio slides from the channel's
    // base note, not from the last arpeggiated one.
    uint8_t tone_porta_from_base_after_arpeggio;
    // A tone portamento ignores a sample number that names an empty slot:
    // neither its volume nor its sample is taken.
    uint8_t tone_porta_ignores_empty_sample;
    // A pattern break or position jump past the last position goes on at
    // position 0 (playing off the end of the order list still ends the song).
    uint8_t breaks_past_end_wrap;

    // The song's order and pattern loops.
    // A position holding POSITION_SKIP (S3M "+++") is passed over, even where
    // the module has a pattern of that number.
    uint8_t skip_marker_positions;
    // One pattern loop mark and count serve the whole song, and a loop that
    // has played out moves its mark behind itself; else each channel keeps
    // its own (so loops on several channels nest or overlap).
    uint8_t pattern_loop_shared;
    // A pattern loop that jumps back drops a pattern break or position jump
    // of the same row until the loop is done; else the break or jump wins.
    uint8_t loop_jump_cancels_break;
};

inline constexpr PlaybackRules PROTRACKER_RULES = {
    .vblank_timing = 0,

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
    .volume_slides_wait_a_tick = 0,
    .combined_slides_wait_a_tick = 0,
    .shared_effect_memory = 0,
    .wide_period_range = 0,
    .global_volume_scales = 0,
    .retrigger_skips_first_tick = 0,
    .note_cut_stops_note = 0,
    .slides_follow_arpeggio = 0,
    .offset_wraps_into_loop = 0,
    .tone_porta_keeps_sample = 0,
    .first_pattern_delay_wins = 0,
    .loop_counts_every_pass = 0,

    .tempo_waits_a_tick = 1,
    .speed_resets_tempo = 0,
    .notes_take_channel_finetune = 1,

    // Scream Tracker 3's remaining ways.
    .every_command_feeds_memory = 0,
    .volume_slide_low_nibble_first = 0,
    .slides_by_15_act_on_first_tick = 0,
    .bare_note_takes_last_offset = 0,
    .retrigger_starts_at_sample_start = 0,
    .zero_pattern_delay_ignored = 0,
    .note_periods_stop_at_lowest_pitch = 0,
    .amiga_period_limits = 0,
    .tone_porta_from_base_after_arpeggio = 0,
    .tone_porta_ignores_empty_sample = 0,
    .breaks_past_end_wrap = 0,

    .skip_marker_positions = 0,
    .pattern_loop_shared = 0,
    .loop_jump_cancels_break = 0,
};

// MultiTracker plays by Protracker's rules but for the timing: a tempo takes
// effect at once, and speed and tempo reset each other.
inline constexpr PlaybackRules MULTITRACKER_RULES = [] {
    PlaybackRules rules = PROTRACKER_RULES;
    rules.tempo_waits_a_tick = 0;
    rules.speed_resets_tempo = 1;
    return rules;
}();

inline constexpr PlaybackRules SCREAM_TRACKER_RULES = {
    .vblank_timing = 0,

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
    .volume_slides_wait_a_tick = 1,
    .combined_slides_wait_a_tick = 1,
    .shared_effect_memory = 1,
    .wide_period_range = 1,
    .global_volume_scales = 1,
    .retrigger_skips_first_tick = 1,
    .note_cut_stops_note = 1,
    .slides_follow_arpeggio = 1,
    .offset_wraps_into_loop = 1,
    .tone_porta_keeps_sample = 1,
    .first_pattern_delay_wins = 1,
    .loop_counts_every_pass = 1,

    .tempo_waits_a_tick = 0,
    .speed_resets_tempo = 0,
    .notes_take_channel_finetune = 0,

    // Scream Tracker 3's remaining ways.
    .every_command_feeds_memory = 1,
    .volume_slide_low_nibble_first = 1,
    .slides_by_15_act_on_first_tick = 1,
    .bare_note_takes_last_offset = 1,
    .retrigger_starts_at_sample_start = 1,
    .zero_pattern_delay_ignored = 1,
    .note_periods_stop_at_lowest_pitch = 1,
    .amiga_period_limits = 0,  // the S3M loader sets it from the header
    .tone_porta_from_base_after_arpeggio = 1,
    .tone_porta_ignores_empty_sample = 1,
    .breaks_past_end_wrap = 1,

    .skip_marker_positions = 1,
    .pattern_loop_shared = 1,
    .loop_jump_cancels_break = 1,
};
