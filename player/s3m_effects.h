// The S3M commands without a Protracker counterpart of the same behaviour,
// acting on the player's current channel on every tick of the row.
#pragma once

#include <cstdint>

void s3m_set_speed(uint8_t param);     // A
void s3m_volume_slide(uint8_t param);  // D
void s3m_combined_volume_slide(uint8_t param);  // the slide half of K and L
void s3m_porta_down(uint8_t param);    // E
void s3m_porta_up(uint8_t param);      // F
void s3m_tremor(uint8_t param);        // I
void s3m_retrigger(uint8_t param);     // Q
void s3m_set_tempo(uint8_t param);     // T
void s3m_special(uint8_t param);       // S, played by the Protracker E of the same meaning
void s3m_fine_vibrato(uint8_t param);  // U
// Scream Tracker's sample offset past the end: past the loop end of a looped
// sample it wraps into the loop, past the end of an unlooped one the note
// does not start.
void s3m_offset_past_the_end();
void s3m_set_global_volume(uint8_t param);  // V

// The parameter an effect acts with: under Scream Tracker's rules the
// commands that share one memory take the channel's last non-zero
// parameter for 0 and remember any other (where the rules say so, every
// command's parameter is remembered).
uint8_t s3m_shared_parameter(uint8_t opcode, uint8_t param);
