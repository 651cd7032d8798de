// The song's flow: positions, breaks, jumps, pattern delays and loops, and
// the row change that carries them out.
#include "player/flow.h"

#include "player/loop_cycle.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/restart_record.h"

namespace {

Flow flow;

// Rows of the stand-in for a position whose pattern does not exist.
constexpr uint16_t MISSING_PATTERN_ROWS = ROWS_PER_PATTERN;

uint16_t rows_at_current_position()
{
    const int16_t pattern = flow_current_pattern();
    return pattern < 0 ? MISSING_PATTERN_ROWS : player_module->pattern_rows[pattern];
}

// Each round after a restart is recorded afresh, so that it counts once.
void count_restart()
{
    if (flow.restart_count != 0xFFFF)
        ++flow.restart_count;
    restart_record_clear();
}

// A position the song passes over without playing it: a skip marker, or a
// pattern the file does not have.
bool position_skipped(int16_t position)
{
    if (uint16_t(position) >= MAX_POSITIONS)
        return true;
    const uint8_t pattern = player_module->positions[uint16_t(position)];
    // The case: order 0, 254, 1 with 255 patterns.
    if (song_rules().skip_marker_positions && pattern == POSITION_SKIP)
        return true;
    return pattern >= player_module->pattern_count;
}

// Brings song_position, just moved in `direction` (+1 or -1), to a position
// that plays: wraps below the first position to the last, past the last to
// the first when restart_when_done or `wraps` is set, and passes over skip
// markers. Returns 0 when the song has ended (or holds nothing but markers).
int settle_position(int16_t direction, bool wraps)
{
    const int16_t count = int16_t(player_module->position_count);
    for (int16_t visited = 0; visited <= count; ++visited) {
        if (song_position < 0)
            song_position = int16_t(count - 1);
        if (song_position >= count) {
            if (!restart_when_done && !wraps)
                return 0;
            // A song played again after its end starts with its own pans; a
            // jump of the song itself keeps those its effects have set.
            if (!wraps)
                channels_take_module_pans();
            song_position = 0;
        }
        if (!position_skipped(song_position))
            return 1;
        song_position = int16_t(song_position + direction);
    }
    song_position = count;
    return 0;
}

// Carries out the pending position step; `jumped` when a jump or break of
// the song asked for it. Returns 0 when the song has ended.
int take_position_step(bool jumped)
{
    flow.song_moved = flow.step_from_key ? 0 : 1;
    // After a position key the song is somewhere new: what it played before
    // tells nothing of a restart.
    if (flow.step_from_key)
        restart_record_clear();
    flow.step_from_key = 0;
    pattern_row = flow.break_row;
    if (flow.position_step == STEP_JUMP)
        song_position = int16_t(flow.jump_position);
    else
        song_position = int16_t(song_position + int16_t(flow.position_step) - 2);
    const int16_t direction = flow.position_step == STEP_BACK ? -1 : 1;
    flow.position_step = STEP_NONE;
    flow.break_row = 0;
    loop_cycle_clear();
    // The case: B05 behind the last position goes on at the first.
    if (!settle_position(direction, jumped && song_rules().breaks_past_end_wrap))
        return 0;
    // A break to a row the pattern does not have starts it at its first row.
    if (pattern_row >= rows_at_current_position())
        pattern_row = 0;
    // Every new pattern starts with a fresh shared loop.
    flow.loop_row = 0;
    flow.loop_count = 0;
    return 1;
}

// The row after the current one: the start of a pattern loop that jumps at
// this row change, else the next row. A loop that jumps may hold back a jump
// or break of the same row until the loop is done (else the jump or break
// wins). A loop that has come round to a state it had before never ends:
// each round counts as a restart.
void advance_row()
{
    if (flow.loop_jump_row == NO_LOOP_JUMP) {
        ++pattern_row;
        return;
    }
    // The case: E61 and D00 in one row: the loop first.
    if (flow.position_step != STEP_NONE && !flow.step_from_key && song_rules().loop_jump_cancels_break) {
        flow.position_step = STEP_NONE;
        flow.break_row = 0;
    }
    const uint16_t loop_start = flow.loop_jump_row;
    flow.loop_jump_row = NO_LOOP_JUMP;
    if (flow.position_step != STEP_NONE)
        return;
    pattern_row = loop_start;
    if (loop_cycle_completed())
        count_restart();
}

// Under Protracker's rules a break or jump in a delayed row lands on the
// row after its target row.
void skip_target_row_after_delay()
{
    const bool song_step = flow.position_step != STEP_NONE && !flow.step_from_key;
    // The case: D02 with EE1 lands on row 3.
    if (flow.row_was_delayed && song_step && song_rules().delayed_break_skips_target_row)
        ++flow.break_row;
    flow.row_was_delayed = 0;
}

// A pattern delay holds the row, and any jump, break or loop of it, until
// the delay has run out; a position key cuts it short. Returns 1 while the
// row is held.
bool row_held_by_delay()
{
    if (flow.position_step != STEP_NONE && flow.step_from_key) {
        flow.pattern_delay = 0;
        flow.pattern_delay_request = 0;
    }
    if (flow.pattern_delay_request != 0) {
        flow.pattern_delay = flow.pattern_delay_request;
        flow.pattern_delay_request = 0;
        flow.row_was_delayed = flow.pattern_delay > 1 ? 1 : 0;
    }
    if (flow.pattern_delay != 0) {
        --flow.pattern_delay;
        if (flow.pattern_delay != 0)
            return true;
    }
    return false;
}

// Scream Tracker (SBx): one mark and count for the song. A loop that has
// played out moves the mark behind itself, so a second loop later in the
// pattern does not go back over the first one.
void shared_pattern_loop(uint8_t count)
{
    if (count == 0) {
        flow.loop_row = pattern_row;
        return;
    }
    if (flow.loop_count == 0) {
        flow.loop_count = count;
    } else if (--flow.loop_count == 0) {
        flow.loop_row = uint16_t(pattern_row + 1);
        flow.loop_jump_row = NO_LOOP_JUMP;  // an earlier pass of a delayed row asked for it
        return;
    }
    flow.loop_jump_row = flow.loop_row;
}

// Protracker (E6x): each channel has its own mark and count, so loops on
// several channels nest or overlap without disturbing each other.
void channel_pattern_loop(uint8_t count)
{
    ChannelState& s = *current_channel;
    if (count == 0) {
        s.loop_row = pattern_row;
        return;
    }
    if (s.loop_count == 0)
        s.loop_count = count;
    else if (--s.loop_count == 0)
        return;
    flow.loop_jump_row = s.loop_row;
}

}  // namespace

const Flow& song_flow()
{
    return flow;
}

void flow_start()
{
    flow = Flow{};
    restart_record_start(player_module->position_count);
    loop_cycle_clear();
}

int16_t flow_current_pattern()
{
    const uint16_t position = uint16_t(song_position);
    if (position >= MAX_POSITIONS)
        return -1;
    const uint8_t pattern = player_module->positions[position];
    if (pattern >= player_module->pattern_count)
        return -1;
    return pattern;
}

uint8_t flow_row_change()
{
    if (row_held_by_delay())
        return ROW_HELD;
    skip_target_row_after_delay();

    advance_row();
    const bool jumped = flow.position_step != STEP_NONE && !flow.step_from_key;
    if (pattern_row >= flow.current_pattern_rows && flow.position_step != STEP_JUMP) {
        flow.position_step = STEP_FORWARD;
        flow.step_from_key = 0;
    }
    if (flow.position_step != STEP_NONE && !take_position_step(jumped))
        return ROW_SONG_ENDED;

    if (restart_record_visit(flow.song_moved)) {
        count_restart();
        // The new round begins with this landing.
        restart_record_visit(1);
    }
    flow.song_moved = 0;
    flow.current_pattern_rows = rows_at_current_position();
    return ROW_NEW;
}

void flow_position_jump(uint8_t position)
{
    if (flow.pattern_delay != 0)
        return;
    // Taken at the row change; a target past the song's end ends the song
    // there or, with /r, starts it over.
    flow.break_row = 0;
    flow.jump_position = position;
    flow.position_step = STEP_JUMP;
}

void flow_pattern_break(uint8_t row)
{
    if (flow.pattern_delay != 0)
        return;
    flow.break_row = row;
    // With a jump in the same row the break names the row of its target.
    if (flow.position_step != STEP_JUMP)
        flow.position_step = STEP_FORWARD;
}

void flow_pattern_delay(uint8_t rows)
{
    // The case: SE0 then SE1 in one row.
    if (rows == 0 && song_rules().zero_pattern_delay_ignored)
        return;
    // The case: SE1 then SE2 in one row.
    if (flow.pattern_delay == 0 && !(flow.pattern_delay_request && song_rules().first_pattern_delay_wins))
        flow.pattern_delay_request = uint8_t(rows + 1);
}

// The jump itself waits for the row change, so the row shows as playing
// until it has played.
void flow_pattern_loop(uint8_t count)
{
    // The case: SB1 with SE1 counts on both passes.
    if (flow.pattern_delay != 0 && !song_rules().loop_counts_every_pass)
        return;
    // The case: E60, E61, -, E61: the second loop from row 2.
    if (song_rules().pattern_loop_shared)
        shared_pattern_loop(count);
    else
        channel_pattern_loop(count);
}

void flow_key_step(uint16_t step)
{
    flow.position_step = step;
    flow.step_from_key = 1;
    flow.break_row = 0;
}
