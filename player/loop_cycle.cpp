// The cycle search over the sequencer's row order state; see loop_cycle.h.

#include "player/loop_cycle.h"

#include "player/flow.h"
#include "player/player.h"
#include "player/player_state.h"

namespace {

// Everything that decides which row plays next, as it stands just after a
// loop jump: the place, any held jump or break, the shared Scream Tracker
// loop, and every channel's Protracker mark and count.
struct RowOrderState {
    int16_t position;
    uint16_t row;
    uint16_t position_step;
    uint16_t jump_position;
    uint16_t break_row;
    uint16_t shared_loop_row;
    uint16_t shared_loop_count;
    uint16_t channel_loop_row[MAX_CHANNELS];
    uint16_t channel_loop_count[MAX_CHANNELS];
};
static_assert(sizeof(RowOrderState) == 7 * 2 + MAX_CHANNELS * 4, "no padding: states are compared byte for byte");
static_assert(sizeof(RowOrderState) <= 160, "the DOS edition's segment has little room");

RowOrderState snapshot;
uint16_t snapshot_taken;
// The snapshot has recurred: from then on it is kept, and each recurrence
// is one more round of the cycle.
uint16_t cycle_found;
// Loop jumps since the song entered its current position.
uint32_t loop_jumps;

RowOrderState current_state()
{
    RowOrderState state{};
    state.position = song_position;
    state.row = pattern_row;
    const Flow& flow = song_flow();
    state.position_step = flow.position_step;
    state.jump_position = flow.jump_position;
    state.break_row = flow.break_row;
    state.shared_loop_row = flow.loop_row;
    state.shared_loop_count = flow.loop_count;
    for (uint16_t c = 0; c < MAX_CHANNELS; ++c) {
        state.channel_loop_row[c] = channel_states[c].loop_row;
        state.channel_loop_count[c] = channel_states[c].loop_count;
    }
    return state;
}

bool is_power_of_two(uint32_t value)
{
    return (value & (value - 1)) == 0;
}

}  // namespace

void loop_cycle_clear()
{
    snapshot_taken = 0;
    cycle_found = 0;
    loop_jumps = 0;
}

int loop_cycle_completed()
{
    const RowOrderState state = current_state();
    if (snapshot_taken && __builtin_memcmp(&state, &snapshot, sizeof state) == 0) {
        cycle_found = 1;
        return 1;
    }
    if (cycle_found)
        return 0;
    ++loop_jumps;
    if (is_power_of_two(loop_jumps)) {
        snapshot = state;
        snapshot_taken = 1;
    }
    return 0;
}
