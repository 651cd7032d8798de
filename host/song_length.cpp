#include "host/song_length.h"

#include <algorithm>
#include <iterator>

#include "driver/driver.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/song_length.h"

SongRound measure_started_song()
{
    const Module* module = player_module;
    if (module == nullptr)
        return {};
    // The walk plays the song into the voice slots; the module it only reads.
    VoiceSlot slots[VOICE_SLOT_COUNT];
    std::copy(std::begin(voice_slots), std::end(voice_slots), slots);
    const SongLength length = song_length(module);
    player_init(module);  // the song as it was started, before its first tick
    std::copy(std::begin(slots), std::end(slots), voice_slots);
    return SongRound{uint64_t(length.timer_units) * TIMER_UNIT_US, length.end != SONG_AT_LIMIT};
}
