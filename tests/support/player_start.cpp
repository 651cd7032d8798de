/*
 * Gives the player's globals fixed values before player_init, so nothing from an earlier test
 * carries over.
 */
#include "support/player_start.h"

#include "driver/driver.h"
#include "player/player.h"

void start_player(Module* module)
{
    restart_when_done = 0;
    extended_speed_enabled = 1;
    panning_effects_enabled = 1;
    for (VoiceSlot& slot : voice_slots)
        slot = VoiceSlot{};
    player_init(module);
}
