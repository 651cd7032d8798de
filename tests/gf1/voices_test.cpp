// Voice pitch, balance, addresses, start and stop.
#include <gtest/gtest.h>

#include "gf1/platform/platform.h"
#include "gf1_fixture.h"

namespace gf1_test {
namespace {

using machine::PortAccess;

// Interrupts stay off between the two calls, since a handler that selects another voice there
// would make the read return that voice's register.
uint8_t read_voice_register(uint8_t voice, uint8_t reg)
{
    PlatformInterruptsOff off;
    gf1_select_voice(voice);
    return gf1_read8(reg);
}

// The step is hz * 1024 / output rate, so 0x0400 is one sample per frame. It is rounded to the
// nearest: 8363 Hz with 32 voices is 8363 * 1024 / 19293 = 443.9, written as 444 or 0x01BC. More
// voices lower the output rate, so the same pitch needs a bigger step.
TEST_F(CardTest, FrequencyIsTheStepPerOutputFrameForTheActiveVoices)
{
    struct Case {
        uint8_t voices;
        uint32_t hz;
        uint16_t written;
    } cases[] = {
        {14, 44100, 0x0400}, {14, 22050, 0x0200}, {14, 8363, 0x00C2}, {32, 8363, 0x01BC},
        {32, 19293, 0x0400}, {14, 0, 0x0000},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(gf1_reset(c.voices), GF1_OK);
        auto writes = register_writes(trace_of([&] { gf1_set_voice_frequency(5, c.hz); }));
        EXPECT_EQ(writes, (std::vector<RegisterWrite>{{5, 0x01, c.written, 16}}))
            << int(c.voices) << " voices, " << c.hz << " Hz";
    }
}

// The rate is 44100 * 14 / voices with the fraction cut off, so 16 voices give 38587. Counts
// outside 14 to 32 are clamped, which makes 0 act as 14 and 40 as 32.
TEST(OutputRate, FollowsTheVoiceCountAndStaysInsideTheTable)
{
    EXPECT_EQ(gf1_output_rate_for(14), 44100);
    EXPECT_EQ(gf1_output_rate_for(16), 38587);
    EXPECT_EQ(gf1_output_rate_for(32), 19293);
    EXPECT_EQ(gf1_output_rate_for(0), 44100);
    EXPECT_EQ(gf1_output_rate_for(40), 19293);
}

TEST_F(CardTest, BalanceKeepsTheLowFourBits)
{
    for (uint8_t balance : {0x00, 0x07, 0x0F, 0x1F, 0xF3}) {
        auto writes = register_writes(trace_of([&] { gf1_set_voice_balance(2, balance); }));
        EXPECT_EQ(writes, (std::vector<RegisterWrite>{{2, 0x0C, uint16_t(balance & 0x0F), 8}}));
    }
}

// The two top bits of the 20-bit address choose a 256 KB bank and stay put, while the offset below
// them is halved: 0x40010 is bank 0x40000 plus 0x10, giving 0x40008. Decoding with VOICE_16BIT
// doubles the offset again but cannot bring back the lowest bit, so 0x3FFFF returns as 0x3FFFE.
// Without that flag the round trip is exact.
TEST(Address16Bit, HalvesTheOffsetInsideTheBank)
{
    struct Case {
        uint32_t address, form;
    } cases[] = {{0x40010, 0x40008}, {0x3FFFF, 0x1FFFF}, {0x1230, 0x918}, {0xC0002, 0xC0001}, {0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(gf1_address_16bit(c.address), c.form) << std::hex << c.address;
        EXPECT_EQ(gf1_voice_position_address(gf1_address_low(c.form), gf1_address_high(c.form), VOICE_16BIT),
                  c.address & ~1u);
        EXPECT_EQ(gf1_voice_position_address(gf1_address_low(c.address), gf1_address_high(c.address), 0),
                  c.address);
    }
}

// The start 0x2000 lies above the end 0x1000, so the lower one goes to registers 0x02 and 0x03,
// the higher to 0x04 and 0x05, and the returned mode gains VOICE_BACKWARD. The position is written
// low half first and the bounds high half first. Register 0x00 is not written, so priming alone
// does not start the voice.
TEST_F(CardTest, PrimeWritesTheAddressesInOrderAndSwapsReversedBounds)
{
    uint8_t mode = 0;
    auto writes = register_writes(trace_of([&] { mode = gf1_prime_voice(6, 0x1800, 0x2000, 0x1000, VOICE_LOOP); }));
    EXPECT_EQ(mode, VOICE_LOOP | VOICE_BACKWARD);
    std::vector<RegisterWrite> expected = {
        {6, 0x0D, 0x00, 8},   {6, 0x0D, 0x00, 8},  // rollover cleared, written twice
        {6, 0x0B, uint16_t((0x1800 & 0x7F) << 9), 16}, {6, 0x0A, uint16_t(0x1800 >> 7), 16},
        {6, 0x02, uint16_t(0x1000 >> 7), 16},          {6, 0x03, 0, 16},
        {6, 0x04, uint16_t(0x2000 >> 7), 16},          {6, 0x05, 0, 16},
    };
    // The volume control read back after reset is 0x03 (stopped); only the
    // rollover bit is changed.
    expected[0].value = expected[1].value = read_voice_register(6, 0x8D) & ~0x04;
    EXPECT_EQ(writes, expected);
}

// The high register takes the address shifted right by 7 and the low one its last seven bits
// shifted left by 9: 0x12345 becomes 0x246 and 0x8A00. The top address 0xFFFFF fills both fields,
// giving 0x1FFF and 0xFE00.
TEST_F(CardTest, PrimeSplitsOddAddressesAcrossHighAndLow)
{
    auto writes = register_writes(trace_of([] { gf1_prime_voice(0, 0x12345, 0x2ABCD, 0xFFFFF, 0); }));
    EXPECT_EQ(values_of(writes, 0x0A), std::vector<uint16_t>{0x12345 >> 7});
    EXPECT_EQ(values_of(writes, 0x0B), std::vector<uint16_t>{uint16_t((0x12345 & 0x7F) << 9)});
    EXPECT_EQ(values_of(writes, 0x02), std::vector<uint16_t>{0x2ABCD >> 7});
    EXPECT_EQ(values_of(writes, 0x03), std::vector<uint16_t>{uint16_t((0x2ABCD & 0x7F) << 9)});
    EXPECT_EQ(values_of(writes, 0x04), std::vector<uint16_t>{0x1FFF});
    EXPECT_EQ(values_of(writes, 0x05), std::vector<uint16_t>{0xFE00});
}

// In the mode, bit 0x01 asks for rollover, but in the voice control the same bit means stopped. It
// has to be taken out, so 0x0D is written there as 0x0C, and rollover goes into the volume control
// as 0x04. Both controls are written twice with the same value.
TEST_F(CardTest, RolloverRequestGoesToTheVolumeControlNotTheVoiceControl)
{
    auto writes = register_writes(trace_of([] { gf1_start_voice(3, 0x100, 0x100, 0x200, 0x0D); }));
    auto volume_control = values_of(writes, 0x0D);
    ASSERT_EQ(volume_control.size(), 2u);
    EXPECT_EQ(volume_control[0] & 0x04, 0x04);
    EXPECT_EQ(volume_control[0], volume_control[1]);
    EXPECT_EQ(values_of(writes, 0x00), (std::vector<uint16_t>{0x0C, 0x0C}));
    // 16-bit addresses: 0x100 and 0x200 go in as words 0x80 and 0x100.
    EXPECT_EQ(values_of(writes, 0x0A), std::vector<uint16_t>{0x80 >> 7});
    EXPECT_EQ(values_of(writes, 0x04), std::vector<uint16_t>{0x100 >> 7});
}

// The voice starts with rollover, interrupt and loop all set, so the checks can tell bits that the
// stop clears from bits it keeps. Clearing 0x20 keeps the stopped voice from raising an end
// interrupt, and 0x03 sets both stop bits.
TEST_F(CardTest, StopClearsRolloverAndTheEndInterruptAndStopsTheVoice)
{
    gf1_start_voice(4, 0x100, 0x100, 0x200, VOICE_ROLLOVER | VOICE_IRQ | VOICE_LOOP);
    auto writes = register_writes(trace_of([] { gf1_stop_voice(4); }));
    auto volume_control = values_of(writes, 0x0D);
    auto voice_control = values_of(writes, 0x00);
    ASSERT_EQ(volume_control.size(), 2u);
    ASSERT_EQ(voice_control.size(), 2u);
    EXPECT_EQ(volume_control[0] & 0x04, 0);
    EXPECT_EQ(voice_control[0] & 0x20, 0);
    EXPECT_EQ(voice_control[0] & 0x03, 0x03);
    EXPECT_EQ(voice_control[0] & 0x08, 0x08);  // the rest is kept
    EXPECT_NE(read_voice_register(4, 0x80) & GF1_VC_STOPPED, 0);
}

// 441 samples at one per frame last 10 ms, so the voice still runs after 5 ms and has stopped by
// 15 ms. The stop may come slightly past the end address, hence the margin of two samples.
TEST_F(CardTest, AStartedVoiceRunsToItsEndAndStops)
{
    ASSERT_EQ(gf1_reset(14), GF1_OK);
    gf1_set_voice_frequency(0, 44100);
    gf1_start_voice(0, 0x2000, 0x2000, 0x2000 + 441, 0);
    EXPECT_EQ(read_voice_register(0, 0x80) & GF1_VC_STOPPED, 0);
    machine::delay_us(5000);  // 220 frames: halfway
    EXPECT_EQ(read_voice_register(0, 0x80) & GF1_VC_STOPPED, 0);
    machine::delay_us(10000);
    EXPECT_NE(read_voice_register(0, 0x80) & GF1_VC_STOPPED, 0);
    PlatformInterruptsOff off;
    gf1_select_voice(0);
    // Register 0x8A holds the high half and 0x8B the low half, while gf1_voice_position_address
    // takes the low half first.
    uint16_t high = gf1_read16(0x8A);
    uint16_t low = gf1_read16(0x8B);
    uint32_t position = gf1_voice_position_address(low, high, 0);
    EXPECT_GE(position, 0x2000u + 441);
    EXPECT_LE(position, 0x2000u + 443);
}

}  // namespace
}  // namespace gf1_test
