#include "player/s3m_effects.h"

#include "player/player.h"
#include "player/player_state.h"

namespace {

constexpr uint8_t FINE = 0xF;        // high nibble of a fine slide
constexpr uint8_t EXTRA_FINE = 0xE;  // high nibble of an extra-fine slide
constexpr uint8_t SLIDE_UNIT = 4;    // S3M period units are 4 of ours

constexpr uint8_t high_nibble(uint8_t value) { return value >> 4; }
constexpr uint8_t low_nibble(uint8_t value) { return value & 0x0F; }

bool first_tick() { return tick == 0; }

// How much one S3M slide moves the period on this tick (0 when it does not
// act on it). The parameter 0 repeats the last slide of either direction.
uint16_t s3m_slide_amount(uint8_t param)
{
    ChannelState& s = *current_channel;
    if (param != 0)
        s.slide_speed = param;
    else
        param = uint8_t(s.slide_speed);
    const uint8_t x = high_nibble(param);
    const uint8_t y = low_nibble(param);
    if (x == FINE)
        return first_tick() ? uint16_t(y * SLIDE_UNIT) : 0;
    if (x == EXTRA_FINE)
        return first_tick() ? y : 0;
    return first_tick() ? 0 : uint16_t(param * SLIDE_UNIT);
}

// Retrigger volume codes 0..15: a step added to the volume, or a scaling as
// multiplier / divisor (step 0 and multiplier = divisor for no change).
struct RetrigVolumeChange {
    int8_t step;
    uint8_t multiplier;
    uint8_t divisor;
};

constexpr RetrigVolumeChange retrig_volume_changes[16] = {
    {0, 1, 1},   {-1, 1, 1}, {-2, 1, 1}, {-4, 1, 1},
    {-8, 1, 1},  {-16, 1, 1}, {0, 2, 3}, {0, 1, 2},
    {0, 1, 1},   {1, 1, 1},  {2, 1, 1},  {4, 1, 1},
    {8, 1, 1},   {16, 1, 1}, {0, 3, 2},  {0, 2, 1},
};
static_assert(retrig_volume_changes[6].multiplier == 2 && retrig_volume_changes[6].divisor == 3);
static_assert(retrig_volume_changes[15].multiplier == 2 && retrig_volume_changes[15].divisor == 1);

uint8_t retrig_volume(uint8_t volume, uint8_t code)
{
    const RetrigVolumeChange& change = retrig_volume_changes[code & 0x0F];
    // Signed arithmetic truncates toward zero, as the codes are meant.
    int16_t value = int16_t(int8_t(volume));
    value = int16_t(value * change.multiplier / change.divisor + change.step);
    if (value < 0)
        return 0;
    if (value > VOLUME_MAX)
        return VOLUME_MAX;
    return uint8_t(value);
}

}  // namespace

void s3m_set_speed(uint8_t param)
{
    if (first_tick() && pattern_delay == 0 && param != 0) {
        speed = param;
        tick = 0;
    }
}

void s3m_set_tempo(uint8_t param)
{
    if (first_tick() && pattern_delay == 0)
        tempo = param;
}

void s3m_volume_slide(uint8_t param)
{
    ChannelState& s = *current_channel;
    if (param != 0)
        s.volume_slide_memory = param;
    const uint8_t x = high_nibble(s.volume_slide_memory);
    const uint8_t y = low_nibble(s.volume_slide_memory);
    uint8_t volume = s.volume;
    if (x == 0)
        volume = uint8_t(volume - y);
    else if (y == 0)
        volume = uint8_t(volume + x);
    else if (x == FINE) {
        if (first_tick())
            volume = uint8_t(volume - y);
    } else if (y == FINE) {
        if (first_tick())
            volume = uint8_t(volume + x);
    }
    s.volume = clamp_volume(volume);
}

void s3m_porta_down(uint8_t param)
{
    current_channel->period = uint16_t(current_channel->period + s3m_slide_amount(param));
}

void s3m_porta_up(uint8_t param)
{
    current_channel->period = uint16_t(current_channel->period - s3m_slide_amount(param));
}

void s3m_tremor(uint8_t param)
{
    ChannelState& s = *current_channel;
    const uint8_t on = uint8_t(high_nibble(param) + 1);
    const uint8_t off = uint8_t(low_nibble(param) + 1);
    s.tremor_pos = uint8_t(s.tremor_pos % (on + off));
    s.out_volume = s.tremor_pos < on ? s.volume : 0;
    ++s.tremor_pos;
}

void s3m_retrigger(uint8_t param)
{
    ChannelState& s = *current_channel;
    const uint8_t x = high_nibble(param);
    const uint8_t y = low_nibble(param);
    if (y != 0) {
        s.retrig_volume_change = x;
        s.retrig_interval = y;
    }
    if (x != 0)
        s.retrig_volume_change = x;
    if (s.retrig_interval == 0)
        return;
    if (s.retrig_count == 0) {
        s.start_note = 1;
        s.retrig_count = s.retrig_interval;
        if (!first_tick())
            s.volume = retrig_volume(s.volume, s.retrig_volume_change);
    }
    --s.retrig_count;
}
