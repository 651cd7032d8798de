// The sixteen Protracker effects and the sub-effects of E, acting on the
// player's current channel on every tick of the row that holds them.
#pragma once

#include <cstdint>

// Effect 0..15 with its parameter; larger effect numbers do nothing.
void protracker_effect(uint8_t effect, uint8_t param);
// Exy: x selects the sub-effect, y is its value.
void protracker_extended_effect(uint8_t param);

// A new row: no Fxx of it has set speed or tempo yet.
void protracker_new_row();

// Helpers shared by several effects.
void volume_slide(uint8_t param);
void tone_portamento_step();
// The vibrato moves the period by its depth in units of `unit` (4 for the
// vibrato, 1 for Scream Tracker's fine vibrato).
void vibrato_step(uint8_t unit = 4);
void remember_vibrato(uint8_t param);
void tremolo_step();

// The first half of a sine wave scaled to 255, for vibrato and tremolo.
extern const uint8_t vibrato_sine[32];
