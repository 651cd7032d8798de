// Volumes, ramps and the linear volume table.
#include <gtest/gtest.h>

#include "gf1/platform/platform.h"
#include "gf1_fixture.h"

namespace gf1_test {
namespace {

// Reads a voice's volume control from 0x8D, where the value written to 0x0D reads back.
uint8_t volume_control(uint8_t voice)
{
    // Selecting and reading are two steps: an interrupt handler that selected another voice in
    // between would make the read return that voice's control.
    PlatformInterruptsOff off;
    gf1_select_voice(voice);
    return gf1_read8(0x8D);
}

TEST_F(CardTest, RampExamplesWriteBoundsStartAndDirection)
{
    // Bounds are the volumes' top eight bits, lower first whatever the direction, and held within
    // 0x04 to 0xFC. From 3000 (0xBB8) to 0, the high bound is 0xBB, the low one 0x04 instead of 0,
    // the start 0xBB80, and the control 0x40 for falling plus 0x20 for the interrupt.
    struct Case {
        uint16_t start, end;
        uint8_t mode;
        uint8_t low, high;
        uint16_t volume_register;
        uint8_t control;
    } cases[] = {
        {0, 4095, 0, 0x04, 0xFC, 0x0000, 0x00},
        {3000, 0, RAMP_IRQ, 0x04, 0xBB, 0xBB80, 0x60},
        {0x800, 0x900, RAMP_LOOP | RAMP_BIDIR, 0x80, 0x90, 0x8000, 0x18},
        {0xF89, 0xD90, 0, 0xD9, 0xF8, 0xF890, 0x40},
    };
    for (const Case& c : cases) {
        auto writes = register_writes(trace_of([&] { gf1_ramp_volume(1, c.start, c.end, 63, c.mode); }));
        std::vector<RegisterWrite> expected = {
            {1, 0x06, 63, 8},
            {1, 0x07, c.low, 8},
            {1, 0x08, c.high, 8},
            {1, 0x09, c.volume_register, 16},
            {1, 0x0D, c.control, 8},
            {1, 0x0D, c.control, 8},
        };
        EXPECT_EQ(writes, expected) << c.start << " to " << c.end;
    }
}

TEST_F(CardTest, RampFromAVolumeToItselfWritesNothing)
{
    for (uint16_t volume : {0, 1234, 4095}) {
        auto trace = trace_of([&] { gf1_ramp_volume(2, volume, volume, 63, RAMP_IRQ); });
        EXPECT_TRUE(trace.empty()) << volume;
    }
    gf1_set_volume(2, 0xF89);
    // Linear index 393 is volume 0xF89, where the voice already stands. Only the absence of a rate
    // write is checked, as other accesses may still occur.
    auto trace = trace_of([] { gf1_ramp_to_linear_volume(2, 393, 63, RAMP_IRQ); });
    EXPECT_TRUE(values_of(register_writes(trace), 0x06).empty());
}

TEST_F(CardTest, RampKeepsOnlyRampBitsAndTheVoicesRollover)
{
    // 0x87 contains bit 0x04, yet the control stays 0: rollover comes from the voice, not from the
    // mode.
    auto writes = register_writes(trace_of([] { gf1_ramp_volume(0, 100, 200, 63, 0x87); }));
    EXPECT_EQ(values_of(writes, 0x0D), (std::vector<uint16_t>{0x00, 0x00}));

    gf1_prime_voice(0, 0, 0, 16, VOICE_ROLLOVER);
    ASSERT_EQ(volume_control(0) & 0x04, 0x04);
    writes = register_writes(trace_of([] { gf1_ramp_volume(0, 100, 200, 63, RAMP_IRQ); }));
    EXPECT_EQ(values_of(writes, 0x0D), (std::vector<uint16_t>{0x24, 0x24}));
}

TEST_F(CardTest, VolumeReadsBackAsSet)
{
    for (uint16_t volume : {0, 1, 1234, 4095}) {
        gf1_set_volume(7, volume);
        EXPECT_EQ(gf1_read_volume(7), volume);
    }
}

TEST_F(CardTest, RampsMoveTheVolumeToTheirBoundAndStop)
{
    gf1_set_volume(2, 0x100);
    gf1_ramp_to_volume(2, 4095, 63, 0);
    machine::delay_us(5000);
    // The top bound 0xFC stands for volume 0xFC0, and the last step may miss it by up to one step
    // of 63.
    EXPECT_GE(gf1_read_volume(2), 0xFC0 - 63);
    EXPECT_LE(gf1_read_volume(2), 0xFC0 + 63);
    EXPECT_NE(volume_control(2) & GF1_VOL_STOPPED, 0);

    gf1_ramp_to_linear_volume(2, 0, 63, 0);
    machine::delay_us(5000);
    EXPECT_LE(gf1_read_volume(2), 0x40 + 63);
}

TEST_F(CardTest, StopVolumeHoldsTheRampWhereItIs)
{
    gf1_set_volume(3, 0x100);
    gf1_ramp_to_volume(3, 4095, 1, 0);  // one step a frame: about 90 ms to the top
    machine::delay_us(20000);
    gf1_stop_volume(3);
    uint16_t held = gf1_read_volume(3);
    machine::delay_us(20000);
    EXPECT_EQ(gf1_read_volume(3), held);
    // Without these limits, a ramp that never began or had already ended would also pass as held.
    EXPECT_GT(held, 0x100);
    EXPECT_LT(held, 0xFC0);
}

// The linear index reaches the chip as its logarithmic volume: an octave
// per power of two, the powers of two one step below their octave's start.
TEST_F(CardTest, LinearVolumesReachTheChipAsTheirLogarithmicVolume)
{
    // Index 100 is 64 + 36: its octave starts at 0xD00, and 36/64 of 256 steps adds 0x90. Index 1
    // sits on its octave's start, 0x700.
    struct { uint16_t index, volume; } cases[] = {
        {0, 0x000},   {1, 0x700},   {2, 0x7FF},   {3, 0x880},   {4, 0x8FF},   {8, 0x9FF},
        {16, 0xAFF},  {32, 0xBFF},  {64, 0xCFF},  {100, 0xD90}, {128, 0xDFF}, {256, 0xEFF},
        {257, 0xF01}, {393, 0xF89}, {492, 0xFEC}, {511, 0xFFF},
    };
    for (auto c : cases) {
        gf1_set_linear_volume(6, c.index);
        EXPECT_EQ(gf1_read_volume(6), c.volume) << c.index;
    }
}

TEST(LinearVolume, TableRisesAndEndsAtFullVolume)
{
    // The rise is strict, so two equal neighbours fail.
    for (uint16_t i = 1; i < GF1_LINEAR_VOLUME_COUNT; ++i)
        ASSERT_GT(gf1_linear_volume(i), gf1_linear_volume(i - 1)) << i;
    EXPECT_EQ(gf1_linear_volume(0), 0);
    EXPECT_EQ(gf1_linear_volume(511), 4095);
    // Indices past the table take its last entry.
    EXPECT_EQ(gf1_linear_volume(512), 4095);
    EXPECT_EQ(gf1_linear_volume(0xFFFF), 4095);
}

}  // namespace
}  // namespace gf1_test
