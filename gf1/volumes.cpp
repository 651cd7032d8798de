// Volumes and ramps: the 12-bit logarithmic voice volume, the chip's volume
// ramps, and the rule from linear amplitude to chip volume.
#include "gf1/gf1.h"
#include "gf1/platform/platform.h"

namespace {

constexpr uint8_t RAMP_MODE_BITS = RAMP_LOOP | RAMP_BIDIR | RAMP_IRQ | RAMP_DOWN;
constexpr uint16_t RAMP_LOWEST = 0x40;   // bounds the ramp may reach
constexpr uint16_t RAMP_HIGHEST = 0xFC0;
constexpr uint8_t VOLUME_SHIFT = 4;      // register 0x09 holds volume << 4

// Index i in [2^e, 2^(e+1)) maps to exponent e + 7 with the mantissa
// spread over the octave; the powers of two sit one step below the octave
// start, the last volume of the octave beneath.
constexpr uint16_t linear_volume_rule(uint16_t i)
{
    if (i == 0)
        return 0;
    uint16_t e = 0;
    while ((i >> (e + 1)) != 0)
        ++e;
    uint16_t volume = uint16_t(((e + 7) << 8) | ((i - (1u << e)) << (8 - e)));
    bool power_of_two = (i & (i - 1)) == 0;
    return power_of_two && i >= 2 ? uint16_t(volume - 1) : volume;
}

void set_volume_selected(uint16_t volume)
{
    gf1_write16(GF1_VOLUME, uint16_t(volume << VOLUME_SHIFT));
}

uint16_t read_volume_selected()
{
    return uint16_t(gf1_read16(GF1_VOLUME | GF1_READ) >> VOLUME_SHIFT);
}

}  // namespace

static_assert(linear_volume_rule(1) == 0x700 && linear_volume_rule(2) == 0x7FF && linear_volume_rule(3) == 0x880
              && linear_volume_rule(100) == 0xD90 && linear_volume_rule(256) == 0xEFF
              && linear_volume_rule(257) == 0xF01 && linear_volume_rule(393) == 0xF89
              && linear_volume_rule(492) == 0xFEC && linear_volume_rule(511) == GF1_MAX_VOLUME);

// By the rule each time, a few shifts: a table of it would take 1 KB of the
// DOS edition's 64 KB segment.
uint16_t gf1_linear_volume(uint16_t index)
{
    if (index >= GF1_LINEAR_VOLUME_COUNT)
        index = GF1_LINEAR_VOLUME_COUNT - 1;
    return linear_volume_rule(index);
}

void gf1_set_volume(uint8_t voice, uint16_t volume)
{
    PlatformInterruptsOff off;
    gf1_select_voice(voice);
    set_volume_selected(volume);
}

uint16_t gf1_read_volume(uint8_t voice)
{
    PlatformInterruptsOff off;
    gf1_select_voice(voice);
    return read_volume_selected();
}

// The volume stays where the ramp left it.
void gf1_stop_volume(uint8_t voice)
{
    PlatformInterruptsOff off;
    gf1_select_voice(voice);
    uint8_t control = gf1_read8(GF1_VOLUME_CONTROL | GF1_READ);
    gf1_write_twice(GF1_VOLUME_CONTROL, control | GF1_VOL_STOPPED | GF1_VOL_STOP);
}

// The chip ramps between two bounds; the bounds keep clear of the volume
// range's ends. The start goes in unclamped so the ramp begins where asked.
void gf1_ramp_volume(uint8_t voice, uint16_t start, uint16_t end, uint8_t rate, uint8_t mode)
{
    if (start == end)
        return;
    mode &= RAMP_MODE_BITS;
    uint16_t low = start;
    uint16_t high = end;
    if (start > end) {
        low = end;
        high = start;
        mode |= RAMP_DOWN;
    }
    if (low < RAMP_LOWEST)
        low = RAMP_LOWEST;
    if (high > RAMP_HIGHEST)
        high = RAMP_HIGHEST;

    PlatformInterruptsOff off;
    gf1_select_voice(voice);
    gf1_write8(GF1_RAMP_RATE, rate);
    gf1_write8(GF1_RAMP_LOW, uint8_t(low >> VOLUME_SHIFT));
    gf1_write8(GF1_RAMP_HIGH, uint8_t(high >> VOLUME_SHIFT));
    gf1_set_volume(voice, start);
    if (gf1_read8(GF1_VOLUME_CONTROL | GF1_READ) & GF1_VOL_ROLLOVER)
        mode |= GF1_VOL_ROLLOVER;
    gf1_write_twice(GF1_VOLUME_CONTROL, mode);
}

void gf1_ramp_to_volume(uint8_t voice, uint16_t end, uint8_t rate, uint8_t mode)
{
    gf1_stop_volume(voice);
    gf1_ramp_volume(voice, gf1_read_volume(voice), end, rate, mode);
}

void gf1_set_linear_volume(uint8_t voice, uint16_t index)
{
    gf1_set_volume(voice, gf1_linear_volume(index));
}

void gf1_ramp_to_linear_volume(uint8_t voice, uint16_t index, uint8_t rate, uint8_t mode)
{
    gf1_ramp_to_volume(voice, gf1_linear_volume(index), rate, mode);
}
