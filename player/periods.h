// Pitch inside the player is a period: a number that grows as the pitch
// falls. One unit is a quarter of a Protracker period, so Protracker's C-2
// (428) is 1712 here and every Protracker slide amount is multiplied by 4.
#pragma once

#include <cstdint>

constexpr uint32_t PERIOD_CLOCK = 14318184;  // Hz x period
constexpr uint16_t PERIOD_MIN = 40;           // bounds of what the driver gets
constexpr uint16_t PERIOD_MAX = 8000;
// Scream Tracker's wider range: channel periods up to 32767, and at least
// 64 for the voice.
constexpr uint16_t WIDE_PERIOD_MIN = 64;
constexpr uint16_t WIDE_PERIOD_MAX = 32767;
// The Amiga's range, Protracker's B-3 (113) to C-1 (856), in our units.
constexpr uint16_t AMIGA_PERIOD_MIN = 4 * 113;
constexpr uint16_t AMIGA_PERIOD_MAX = 4 * 856;
constexpr uint16_t REFERENCE_RATE = 8363;     // rate of the semitone table
constexpr uint16_t NO_RATE_PERIOD = 4242;     // every note of a sample of rate 0
constexpr int16_t HIGHEST_NOTE = 127;

// The period of a note played with a sample whose middle C sounds at `rate`
// Hz, after `transpose` semitones are added. Notes that land outside 0..127
// are clamped into that range.
uint16_t note_period(uint8_t note, int8_t transpose, uint16_t rate);
// The same period before it is cut to its low 16 bits: low notes of slow
// samples lie past 65535.
uint32_t note_period_wide(uint8_t note, int8_t transpose, uint16_t rate);

// The period bounded to what the driver may be handed.
uint16_t clamp_output_period(uint16_t period);
uint16_t clamp_wide_output_period(uint16_t period);

// The playback rate in Hz of a clamped period.
inline uint32_t period_frequency(uint16_t period)
{
    return PERIOD_CLOCK / period;
}
