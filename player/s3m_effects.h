// The seven S3M commands without a Protracker counterpart of the same
// behaviour, acting on the player's current channel on every tick of the row.
#pragma once

#include <cstdint>

void s3m_set_speed(uint8_t param);     // A
void s3m_volume_slide(uint8_t param);  // D, and the slide half of K and L
void s3m_porta_down(uint8_t param);    // E
void s3m_porta_up(uint8_t param);      // F
void s3m_tremor(uint8_t param);        // I
void s3m_retrigger(uint8_t param);     // Q
void s3m_set_tempo(uint8_t param);     // T
