// The GF1's voices: positions, loops, volume ramps and the mix.
#include "machine/gf1_card.h"

namespace machine {

uint32_t card_render(Gf1Card& card, float* mix, uint32_t count)
{
    (void)card;
    (void)mix;
    return count;
}

void card_output(const Gf1Card& card, const float* mix, int16_t* out, uint32_t count)
{
    (void)card;
    (void)mix;
    for (uint32_t i = 0; i < count * 2; ++i)
        out[i] = 0;
}

}  // namespace machine
