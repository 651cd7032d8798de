// The line output of the mix: clipped to 16 bits, then rounded half away
// from zero, the same whether a block goes through the wide loop (sixteen
// samples at a time) or the plain one (the rest of a block).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/gf1_card.h"

using namespace machine;

namespace {

struct OutputCase {
    float mix;
    int16_t out;
};

const OutputCase CASES[] = {
    {0.0f, 0},          {-0.0f, 0},         {0.49f, 0},          {0.5f, 1},          {-0.5f, -1},
    {2.5f, 3},          {-2.5f, -3},        {1000.4f, 1000},     {-1000.6f, -1001},  {32766.5f, 32767},
    {32767.0f, 32767},  {32767.4f, 32767},  {32767.5f, 32767},   {32768.0f, 32767},  {40000.0f, 32767},
    {524288.0f, 32767}, {-32767.5f, -32768}, {-32768.0f, -32768}, {-32768.4f, -32768}, {-32768.5f, -32768},
    {-32769.0f, -32768}, {-524288.0f, -32768},
};

std::vector<int16_t> output_of(const std::vector<float>& mix)
{
    Gf1Card card;
    card.present = true;
    card.reset = RESET_RUN | RESET_DAC;
    card.mix_control = 0;
    std::vector<int16_t> out(mix.size(), 12345);
    card_output(card, mix.data(), out.data(), uint32_t(mix.size() / 2));
    return out;
}

TEST(CardOutput, ClipsThenRoundsHalfAwayFromZeroInLongAndShortBlocks)
{
    // Each value alone in a two-sample block (the plain loop), and all of
    // them in one block long enough for the wide loop at every position.
    std::vector<float> all;
    for (int repeat = 0; repeat < 3; ++repeat)
        for (const OutputCase& c : CASES)
            all.push_back(c.mix);
    ASSERT_EQ(all.size() % 2, 0u);  // whole frames
    std::vector<int16_t> heard = output_of(all);
    for (size_t i = 0; i < all.size(); ++i) {
        const OutputCase& c = CASES[i % std::size(CASES)];
        EXPECT_EQ(heard[i], c.out) << "mix " << c.mix << " at sample " << i;
    }
    for (const OutputCase& c : CASES)
        EXPECT_EQ(output_of({c.mix, c.mix}), std::vector<int16_t>(2, c.out)) << "mix " << c.mix << " alone";
}

}  // namespace
