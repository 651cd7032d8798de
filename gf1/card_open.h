// Card open and close: the whole card brought up for playing and taken down
// again.
#pragma once

#include <cstdint>

#include "gf1/gf1.h"

// GF1_OK; GF1_BAD_CONFIG (a DMA channel above 7 or an IRQ line above 15,
// nothing touched); GF1_NO_CARD (only the reset register written, twice);
// GF1_BAD_VOICES for a voice count outside 14..32 (vectors and 8259s
// untouched).
Gf1Result gf1_open(const Gf1Config& config, uint8_t voices);
// The open card brought up again for a voice count (before each song), as
// gf1_open brings it up: GF1_OK, or the reset's GF1_BAD_VOICES for a count
// outside 14..32 (after the output, input and microphone are off, nothing
// done). The interrupt vectors stay as gf1_open installed them.
Gf1Result gf1_card_setup(uint8_t voices);
Gf1Result gf1_close();
