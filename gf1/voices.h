// Voice control: pitch, balance, sample addresses, start and stop of one
// hardware voice.
#pragma once

#include <cstdint>

#include "gf1/gf1.h"

// The chip's output rate in Hz for 14..32 active voices: 617400 / voices.
constexpr uint8_t GF1_OUTPUT_RATE_COUNT = GF1_MAX_VOICES - GF1_MIN_VOICES + 1;
extern const uint16_t gf1_output_rate[GF1_OUTPUT_RATE_COUNT];
// The rate for a voice count; counts outside 14..32 take the nearest end.
uint16_t gf1_output_rate_for(uint8_t voices);

void gf1_set_voice_frequency(uint8_t voice, uint32_t frequency);
void gf1_set_voice_balance(uint8_t voice, uint8_t balance);
void gf1_stop_voice(uint8_t voice);
// Returns the mode used: with VOICE_BACKWARD added when loop start lay above
// the end and the two were swapped.
uint8_t gf1_prime_voice(uint8_t voice, uint32_t begin, uint32_t loop_start, uint32_t end,
                        uint8_t mode);
void gf1_go_voice(uint8_t voice, uint8_t mode);
// Asks a running voice for its wavetable IRQ when it next reaches its end;
// returns 0 (and changes nothing) when the voice has already stopped.
uint8_t gf1_voice_irq_at_end(uint8_t voice);
void gf1_start_voice(uint8_t voice, uint32_t begin, uint32_t loop_start, uint32_t end,
                     uint8_t mode);

// 16-bit voices and 16-bit DMA address card memory in words within one
// 256 KB bank.
uint32_t gf1_address_16bit(uint32_t address);
uint32_t gf1_voice_position_address(uint16_t low, uint16_t high, uint8_t mode);

// The high/low register split of a card address.
uint16_t gf1_address_high(uint32_t address);
uint16_t gf1_address_low(uint32_t address);
