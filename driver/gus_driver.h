// The sound driver for the Gravis UltraSound: samples live in the card's
// memory, the card's hardware voices play them, and the card's timer 1
// drives the player.
#pragma once

#include <cstdint>

#include "driver/driver.h"
#include "gf1/gf1.h"

constexpr uint16_t GUS_SAMPLE_HANDLES = 125;

extern SoundDriver gus_driver;

// The card's resources as read from ULTRASND.
extern Gf1Config gus_config;
// Card address of each sample handle's block; 0 marks a free handle.
extern uint32_t gus_card_address[GUS_SAMPLE_HANDLES];
// Timer-1 interrupts since the last player tick, and how many make a tick.
extern uint16_t gus_tick_divider;
extern uint16_t gus_interrupts_per_tick;

// Reads ULTRASND ("%x,%d,%d,%d,%d": port, dma1, dma2, irq1, irq2) into
// gus_config; 0 when it is missing, malformed or names a DMA channel outside
// 1..7 or an IRQ line outside 0..15.
int gus_read_config();

// Timer 1's count (in its 80 us units) and the interrupts of that count
// that make one player tick at a tempo.
struct GusTickTiming {
    uint8_t count;
    uint16_t interrupts;
};
GusTickTiming gus_tick_timing(uint8_t bpm);

// Programs timer 1 so that the player ticks about every 2.5 s / bpm.
void gus_set_tempo(uint8_t bpm);

// The timer-1 callback and the note start (also the ramp-end callback).
void gus_timer_tick();
void gus_start_voice(uint8_t voice);
// The wavetable-IRQ callback: a voice at its end takes the sample the player
// asked to follow (voice_swap_at_loop_end).
void gus_swap_voice(uint8_t voice);
