#include "play_options.h"

#include "player/player.h"

namespace {

constexpr uint8_t BIT_RESTART = 0x01;
constexpr uint8_t BIT_NO_EXTENDED_SPEED = 0x02;
constexpr uint8_t BIT_NO_PANNING = 0x04;
constexpr uint8_t KEY_BITS_SHIFT = 3;

// When each key falls, in percent of the run. The first '-' comes while the
// song is still at position 0; the two '+' in one step stand for keys that
// arrive faster than the player ticks.
struct KeyPress {
    uint8_t at_percent;
    char key;
};
constexpr KeyPress KEY_TABLE[] = {
    {5, '-'}, {25, '+'}, {25, '+'}, {50, '-'}, {75, '+'},
};
static_assert(sizeof KEY_TABLE / sizeof KEY_TABLE[0] <= 8 - KEY_BITS_SHIFT,
              "one bit of the last byte per key");

}  // namespace

PlayOptions play_options_from(const uint8_t* data, size_t size)
{
    const uint8_t last = size == 0 ? 0 : data[size - 1];
    return PlayOptions{(last & BIT_RESTART) != 0, (last & BIT_NO_EXTENDED_SPEED) != 0,
                       (last & BIT_NO_PANNING) != 0, uint8_t(last >> KEY_BITS_SHIFT)};
}

void apply_switches(const PlayOptions& options)
{
    restart_when_done = options.restart_when_done ? 1 : 0;
    extended_speed_enabled = options.no_extended_speed ? 0 : 1;
    panning_effects_enabled = options.no_panning_effects ? 0 : 1;
}

void press_due_keys(const PlayOptions& options, uint32_t step, uint32_t steps)
{
    for (uint32_t k = 0; k < sizeof KEY_TABLE / sizeof KEY_TABLE[0]; ++k) {
        const KeyPress& press = KEY_TABLE[k];
        if ((options.key_presses & (1u << k)) == 0 || step != steps * press.at_percent / 100)
            continue;
        if (press.key == '+')
            player_next_position();
        else
            player_previous_position();
    }
}
