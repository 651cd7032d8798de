// What the card's voices are doing, read from the model's registers for the
// page's view of them.
#pragma once

#include <cstdint>

// One voice's registers, in this order, as plain numbers.
enum CardViewField : int32_t {
    VOICE_CONTROL,         // voice control: stopped, 16-bit, loop, bidirectional, backward
    VOICE_VOLUME_CONTROL,  // the volume ramp's control
    VOICE_FREQUENCY,       // frequency control as written: the position moves (value >> 1) / 512 frames per frame
    VOICE_POSITION,        // the current position, 20.9 fixed point (a frame address and a fraction)
    VOICE_LOOP_START,      // the start and end addresses, in the same form
    VOICE_LOOP_END,
    VOICE_VOLUME,          // 12-bit logarithmic volume
    VOICE_BALANCE,         // 0 (left) to 15 (right)
    VOICE_FIELDS,
};

// The view's head: the voices the chip runs and its output rate.
enum CardViewHead : int32_t { CARD_ACTIVE_VOICES, CARD_OUTPUT_RATE, CARD_HEAD_FIELDS };

constexpr int CARD_VIEW_MAX = CARD_HEAD_FIELDS + 32 * VOICE_FIELDS;

// Writes the head and the active voices' fields to `out` (room for
// CARD_VIEW_MAX values); returns how many values it wrote (0 before the
// machine exists).
int card_view(int32_t* out);
