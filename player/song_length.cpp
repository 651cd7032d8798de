// The song-length walk: the player ticked as the card's timer would tick it.
#include "player/song_length.h"

#include "driver/gus_driver.h"
#include "player/player.h"

namespace {

// Timer-1 counts of one tick at a tempo.
uint32_t tick_units(uint8_t bpm)
{
    const GusTickTiming timing = gus_tick_timing(bpm);
    return uint32_t(timing.interrupts) * timing.count;
}

}  // namespace

SongLength song_length(const Module* module, uint32_t time_limit)
{
    player_init(module);
    SongLength length = {0, SONG_AT_LIMIT};
    for (uint32_t n = 0; n < SONG_TICK_LIMIT; ++n) {
        const uint32_t units = tick_units(tempo);
        if (units > time_limit - length.timer_units)
            break;
        length.timer_units += units;
        player_tick();
        if (player_finished()) {
            length.end = SONG_FINISHED;
            break;
        }
        if (player_restart_count() != 0) {
            length.end = SONG_STARTS_OVER;
            break;
        }
    }
    player_stop();
    return length;
}
