#include "player/periods.h"

namespace {

// Periods of C..B of octave 0 at the reference rate: 16 times the
// Protracker periods 1712 .. 907.
constexpr uint16_t semitone_periods[12] = {
    27392, 25856, 24384, 23040, 21696, 20480,
    19328, 18240, 17216, 16256, 15360, 14512,
};
static_assert(semitone_periods[0] == 16 * 1712 && semitone_periods[11] == 16 * 907);

}  // namespace

uint16_t note_period(uint8_t note, int8_t transpose, uint16_t rate)
{
    return uint16_t(note_period_wide(note, transpose, rate));
}

uint32_t note_period_wide(uint8_t note, int8_t transpose, uint16_t rate)
{
    if (rate == 0)
        return NO_RATE_PERIOD;
    // The sum is taken at full width and clamped, so that an arpeggio or a
    // transpose past either end of the scale plays the scale's end note
    // rather than indexing outside the semitone table.
    int16_t n = int16_t(note) + int16_t(transpose);
    if (n < 0)
        n = 0;
    if (n > HIGHEST_NOTE)
        n = HIGHEST_NOTE;
    const uint16_t semitone = uint16_t(n) % 12;
    const uint16_t octave = uint16_t(n) / 12;
    const uint32_t scaled = (uint32_t(REFERENCE_RATE) * semitone_periods[semitone]) >> octave;
    return scaled / rate;
}

namespace {

uint16_t clamp_period(uint16_t period, uint16_t low, uint16_t high)
{
    if (period < low)
        return low;
    if (period > high)
        return high;
    return period;
}

}  // namespace

uint16_t clamp_output_period(uint16_t period)
{
    return clamp_period(period, PERIOD_MIN, PERIOD_MAX);
}

uint16_t clamp_wide_output_period(uint16_t period)
{
    return clamp_period(period, WIDE_PERIOD_MIN, WIDE_PERIOD_MAX);
}
