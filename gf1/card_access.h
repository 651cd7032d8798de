// Card access: the register protocol, card memory bytes, probe, reset,
// latches, memory sizing and the mix control.
#pragma once

#include <cstdint>

#include "gf1/gf1.h"

// ---------------------------------------------------------------- register protocol
// These run inside a stretch with interrupts disabled, which the caller
// opens: the interrupt service uses the same select ports.

void gf1_select_voice(uint8_t voice);
void gf1_write8(uint8_t reg, uint8_t value);
void gf1_write16(uint8_t reg, uint16_t value);
// reg is the number selected for the read (voice registers + GF1_READ).
uint8_t gf1_read8(uint8_t reg);
uint16_t gf1_read16(uint8_t reg);
// Voice control and volume control take every value twice, a delay apart.
void gf1_write_twice(uint8_t reg, uint8_t value);

// A few bus cycles of delay: seven reads of the DRAM data port.
void gf1_delay();

// ---------------------------------------------------------------- card memory bytes

uint8_t gf1_peek(uint16_t port, uint32_t address);
void gf1_poke(uint16_t port, uint32_t address, uint8_t value);

// ---------------------------------------------------------------- whole card

Gf1Ports gf1_ports_at(uint16_t port);
Gf1Result gf1_probe(uint16_t port);       // GF1_OK or GF1_NO_CARD
Gf1Result gf1_dram_test(uint16_t port);   // GF1_OK or GF1_NO_CARD
Gf1Result gf1_reset(uint8_t voices);      // GF1_OK or GF1_BAD_VOICES
void gf1_set_interface(uint16_t dma1, uint16_t dma2, uint16_t irq1, uint16_t irq2);
uint16_t gf1_dram_size();                 // card memory in KB

// The latch bytes gf1_set_interface writes.
uint8_t gf1_irq_latch_byte(uint16_t irq1, uint16_t irq2);
uint8_t gf1_dma_latch_byte(uint16_t dma1, uint16_t dma2);

// ---------------------------------------------------------------- mix control

void gf1_line_out_on();
void gf1_line_out_off();
void gf1_line_in_on();
void gf1_line_in_off();
void gf1_mic_on();
void gf1_mic_off();
uint8_t gf1_line_out_enabled();  // 1 or 0
uint8_t gf1_line_in_enabled();   // 1 or 0
uint8_t gf1_mic_enabled();       // 0x04 or 0
