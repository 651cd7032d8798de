// The card's line output as the machine hands it to a sink: frames at the
// card's own rate, which the active voice count sets.
#include <gtest/gtest.h>

#include <cstdint>

#include "machine/machine.h"
#include "support/machine_helpers.h"

namespace {

// Runs the card for a stretch of emulated time with a capture sink attached, then checks the
// frames that came and the rate they came with. The rate is 617400 divided by the voice count,
// which goes into register 0x0E as the voices less one on top of 0xC0.
TEST(MachineOutput, FramesReachTheSinkAtTheRateOfTheVoiceCount)
{
    machine::install(machine_test::exact_config());
    machine_test::CaptureSink& capture = machine_test::capture_output();
    machine_test::card_up(0x03);
    machine::delay_us(100000);
    EXPECT_NEAR(double(capture.frame_count()), 4410, 1);
    EXPECT_EQ(capture.rates.back(), 44100u);
    machine_test::write_register8(0x0E, 0xC0 | 31);  // 32 voices
    // The frames made at 44100 go first, so that the next tenth of a second counts alone: 617400 /
    // 32 gives 19293.
    capture.clear();
    machine::delay_us(100000);
    EXPECT_NEAR(double(capture.frame_count()), 1929, 1);
    EXPECT_EQ(capture.rates.back(), 19293u);
    EXPECT_EQ(machine::card_output_rate(), 19293u);
}

TEST(MachineOutput, TheVoiceCountSetsTheRateAndStaysWithinItsRange)
{
    struct Case {
        // 0xC0 | 5 asks for 6 voices but 14 stay active, the least the card runs.
        uint8_t written, voices;
    } cases[] = {{0xC0 | 13, 14}, {0xC0 | 5, 14}, {0xC0 | 19, 20}, {0xC0 | 27, 28}, {0xC0 | 31, 32}};
    for (const Case& c : cases) {
        machine::install(machine_test::exact_config());
        machine_test::CaptureSink& capture = machine_test::capture_output();
        machine_test::card_up(0x03);
        machine_test::write_register8(0x0E, c.written);
        capture.clear();
        machine::delay_us(200000);
        uint32_t rate = 617400 / c.voices;
        EXPECT_EQ(machine::card_active_voices(), c.voices) << int(c.written);
        EXPECT_EQ(machine_test::read_register8(0x8E), 0xC0 | (c.voices - 1)) << int(c.written);
        EXPECT_EQ(machine::card_output_rate(), rate) << int(c.written);
        // The unrounded rate is used: 32 voices make 3858.75 frames in a fifth of a second, hence
        // the margin.
        EXPECT_NEAR(double(capture.frame_count()), 617400.0 / c.voices / 5, 1.5) << int(c.written);
    }
}

}  // namespace
