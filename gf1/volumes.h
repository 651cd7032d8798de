// Volumes and ramps: the 12-bit logarithmic voice volume, the chip's volume
// ramps, and the rule from linear amplitude to chip volume.
#pragma once

#include <cstdint>

#include "gf1/gf1.h"

// Volume 0..4095: bits 8..11 an exponent, bits 0..7 a mantissa; 4095 is full
// level and each 256 steps halve the amplitude.
constexpr uint16_t GF1_MAX_VOLUME = 4095;

// Linear amplitude index 0..511 to chip volume.
constexpr uint16_t GF1_LINEAR_VOLUME_COUNT = 512;

void gf1_set_volume(uint8_t voice, uint16_t volume);
uint16_t gf1_read_volume(uint8_t voice);
void gf1_stop_volume(uint8_t voice);
// Writes nothing when start equals end. Mode bits other than RAMP_LOOP,
// RAMP_BIDIR, RAMP_IRQ and RAMP_DOWN are dropped; the voice's rollover
// setting is kept.
void gf1_ramp_volume(uint8_t voice, uint16_t start, uint16_t end, uint8_t rate, uint8_t mode);
void gf1_ramp_to_volume(uint8_t voice, uint16_t end, uint8_t rate, uint8_t mode);
// Indices above 511 take the volume of 511.
void gf1_set_linear_volume(uint8_t voice, uint16_t index);
void gf1_ramp_to_linear_volume(uint8_t voice, uint16_t index, uint8_t rate, uint8_t mode);
uint16_t gf1_linear_volume(uint16_t index);
