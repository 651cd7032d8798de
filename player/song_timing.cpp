// The timing decision: two walks of a marked song, with tempi and without.
#include "player/song_timing.h"

#include "player/player.h"
#include "player/song_length.h"

namespace {

// 8 minutes in the card's timer units.
constexpr uint32_t LONGEST_TEMPO_SONG_UNITS = 480UL * 1000000 / TIMER_UNIT_US;

}  // namespace

void decide_song_timing(Module* module)
{
    if (!module->vblank_candidate)
        return;
    module->vblank_candidate = 0;
    // The file's own reading, whatever the switches ask of the playing.
    const uint16_t extended_speed = extended_speed_enabled;
    const uint16_t restart = restart_when_done;
    extended_speed_enabled = 1;
    restart_when_done = 0;

    module->rules.vblank_timing = 0;
    const SongLength with_tempi = song_length(module);
    if (with_tempi.timer_units >= LONGEST_TEMPO_SONG_UNITS) {
        module->rules.vblank_timing = 1;
        // Read without tempi it must end before the time the tempi give.
        const SongLength as_speeds = song_length(module, with_tempi.timer_units - 1);
        if (as_speeds.end == SONG_AT_LIMIT)
            module->rules.vblank_timing = 0;
    }

    extended_speed_enabled = extended_speed;
    restart_when_done = restart;
}
