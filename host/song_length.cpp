#include "host/song_length.h"

#include <algorithm>
#include <iterator>

#include "driver/driver.h"
#include "driver/gus_driver.h"
#include "player/player.h"
#include "player/player_state.h"

namespace {

constexpr uint64_t TIMER_1_UNIT_US = 80;  // the card's timer 1 counts in 80 us

uint64_t tick_microseconds(uint8_t bpm)
{
    GusTickTiming timing = gus_tick_timing(bpm);
    return uint64_t(timing.interrupts) * timing.count * TIMER_1_UNIT_US;
}

// The player over the module from its start, as the card's timer would run
// it.
SongRound walk_song(Module& module)
{
    player_init(&module);
    SongRound round;
    for (unsigned long n = 0; n < SONG_ROUND_TICK_LIMIT; ++n) {
        round.microseconds += tick_microseconds(tempo);
        player_tick();
        if (player_finished() || player_restart_count() != 0) {
            round.complete = true;
            break;
        }
    }
    return round;
}

}  // namespace

SongRound measure_started_song()
{
    Module* module = player_module;
    if (module == nullptr)
        return {};
    // The player writes into the module's own record as it plays (a set
    // panning effect changes the channel's panning there), and into the
    // voice slots.
    const Module record = *module;
    VoiceSlot slots[VOICE_SLOT_COUNT];
    std::copy(std::begin(voice_slots), std::end(voice_slots), slots);
    SongRound round = walk_song(*module);
    *module = record;
    player_init(module);  // the song as it was started, before its first tick
    std::copy(std::begin(slots), std::end(slots), voice_slots);
    return round;
}
