// The card's voices and ramps, programmed through the ports as the GF1
// layer does, heard through the captured line output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/gf1_card.h"
#include "machine/machine.h"
#include "support/machine_helpers.h"

using namespace machine_test;

namespace {

constexpr uint32_t BYTES_AT = 0x1000;  // 8-bit test sample
constexpr uint32_t WORDS_AT = 0x2000;  // 16-bit test sample (byte address)
constexpr int SAMPLE_COUNT = 48;
constexpr uint8_t LOOP = 0x08, BIDIR = 0x10, IRQ = 0x20, BACKWARD = 0x40, WIDE = 0x04;

int8_t byte_sample(int i) { return int8_t(i * 7 - 60); }
int16_t word_sample(int i) { return int16_t(i * 1000 - 15000); }

// What the left output gives for a sample value at full volume, balance 0.
int expected_output(double value)
{
    double scaled = value * machine::CARD_MIX_HEADROOM;
    return int(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
}

double sample_value(bool wide, double index)
{
    int whole = int(std::floor(index));
    double fraction = index - whole;
    double s0 = wide ? word_sample(whole) : byte_sample(whole) * 256.0;
    double s1 = wide ? word_sample(whole + 1) : byte_sample(whole + 1) * 256.0;
    return s0 + (s1 - s0) * fraction;
}

class VoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine::install(exact_config());
        capture_ = &capture_output();
        for (int i = 0; i < SAMPLE_COUNT; ++i) {
            machine::card_memory()[BYTES_AT + i] = uint8_t(byte_sample(i));
            uint16_t w = uint16_t(word_sample(i));
            machine::card_memory()[WORDS_AT + 2 * i] = uint8_t(w);
            machine::card_memory()[WORDS_AT + 2 * i + 1] = uint8_t(w >> 8);
        }
        card_up(0x03);  // running, DAC on, no interrupts
    }

    // Starts voice 0 at full volume, hard left, on the test sample (indices
    // in samples), and returns the left output of the first `frames` frames.
    std::vector<int> play(uint8_t control, uint16_t pitch, double begin, int loop_start, int end, size_t frames)
    {
        start(control, pitch, begin, loop_start, end);
        run_frames(*capture_, frames);
        return left_output(frames);
    }

    // The same, with the frames rendered in spans as long as the card lets
    // them wait (the test's idle steps render a few at a time).
    // The voice hard to one side (`right`: balance 15), that side's output.
    std::vector<int> play_in_long_spans(uint8_t control, uint16_t pitch, double begin, size_t frames, bool right)
    {
        start(control, pitch, begin, 0, SAMPLE_COUNT - 2, right ? 15 : 0);
        run_us(frames * 1000000 / 44100 + 1);
        run_frames(*capture_, frames);
        if (!right)
            return left_output(frames);
        std::vector<int> heard;
        for (size_t i = 0; i < frames; ++i)
            heard.push_back(capture_->right(i));
        return heard;
    }

    void start(uint8_t control, uint16_t pitch, double begin, int loop_start, int end, uint8_t balance = 0)
    {
        bool wide = control & WIDE;
        // 16-bit voices take addresses in the 16-bit form: words inside the bank.
        uint32_t base = wide ? WORDS_AT / 2 : BYTES_AT;
        select_voice(0);
        write_register8(0x00, 0x03);
        write_register16(0x01, pitch);
        uint32_t whole = uint32_t(begin);
        write_address(0x0A, base + whole, uint16_t((begin - whole) * 512));
        write_address(0x02, base + loop_start);
        write_address(0x04, base + end);
        write_register16(0x09, 0xFFF0);
        write_register8(0x0C, balance);
        capture_->clear();
        write_register8(0x00, control);
    }

    std::vector<int> left_output(size_t frames)
    {
        std::vector<int> left;
        for (size_t i = 0; i < frames; ++i)
            left.push_back(capture_->left(i));
        return left;
    }

    CaptureSink* capture_ = nullptr;
};

struct PlayCase {
    const char* name;
    uint8_t control;
    uint16_t pitch;
    double begin;
    int loop_start, end;
    std::vector<double> positions;  // sample index sounded at each frame
};

TEST_F(VoiceTest, PlaysTheSamplesItsPositionPassesThrough)
{
    const PlayCase cases[] = {
        {"pitch 1", 0, 0x0400, 0, 0, 40, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"half pitch interpolates", 0, 0x0200, 0, 0, 40, {0, 0.5, 1, 1.5, 2, 2.5}},
        {"fractional pitch", 0, 0x0700, 1, 0, 40, {1, 2.75, 4.5, 6.25, 8}},
        {"fractional start", 0, 0x0400, 2.25, 0, 40, {2.25, 3.25, 4.25}},
        {"16-bit", WIDE, 0x0400, 0, 0, 40, {0, 1, 2, 3, 4}},
        {"16-bit interpolates", WIDE, 0x0200, 3, 0, 40, {3, 3.5, 4, 4.5}},
        {"loop", LOOP, 0x0400, 0, 4, 8, {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4}},
        {"loop keeps the overshoot", LOOP, 0x0600, 0, 4, 8, {0, 1.5, 3, 4.5, 6, 7.5, 5, 6.5, 4, 5.5, 7, 4.5}},
        {"bidirectional loop", LOOP | BIDIR, 0x0400, 0, 4, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 5, 6, 7, 8, 7}},
        {"16-bit loop", WIDE | LOOP, 0x0400, 5, 5, 8, {5, 6, 7, 5, 6, 7, 5}},
        {"stops at the end and holds", 0, 0x0400, 6, 0, 10, {6, 7, 8, 9, 10, 10, 10, 10}},
        {"stops at a fractional overshoot on the end", 0, 0x0600, 6, 0, 10, {6, 7.5, 9, 10, 10, 10}},
        {"backwards", BACKWARD, 0x0400, 14, 10, 30, {14, 13, 12, 11, 10, 10, 10}},
        {"backwards loop", BACKWARD | LOOP, 0x0400, 12, 10, 14, {12, 11, 10, 13, 12, 11, 10, 13}},
    };
    for (const PlayCase& c : cases) {
        std::vector<int> heard = play(c.control, c.pitch, c.begin, c.loop_start, c.end, c.positions.size());
        std::vector<int> expected;
        for (double position : c.positions)
            expected.push_back(expected_output(sample_value(c.control & WIDE, position)));
        EXPECT_EQ(heard, expected) << c.name;
    }
}

// Runs long enough for the mixing's wide paths, forwards and backwards,
// at steps either side of the limits where they change (sixteen frames to
// a load at most 477/512 of a sample a frame, eight at most two samples,
// none above), each on to its bound, where the run ends in a partial
// group and the voice stops or loops: every frame sounds what one worked
// alone would.
TEST_F(VoiceTest, LongRunsSoundEachFrameAtItsPosition)
{
    struct RunCase {
        const char* name;
        uint8_t control;
        uint16_t step;  // in 1/512 of a sample
        double begin;
    };
    const RunCase cases[] = {
        {"a fifth of a sample", 0, 102, 1},  {"a fifth of a sample, backwards", BACKWARD, 102, 40},
        {"477/512", 0, 477, 1.5},            {"477/512, backwards", BACKWARD, 477, 40.5},
        {"478/512", 0, 478, 1},              {"478/512, backwards", BACKWARD, 478, 40},
        {"two samples", 0, 1024, 0.25},      {"two samples, backwards", BACKWARD, 1024, 44.25},
        {"over two samples", 0, 1100, 1},    {"over two samples, backwards", BACKWARD, 1100, 44},
        {"16-bit", WIDE, 256, 1},            {"loop", LOOP, 102, 1},
        {"loop, backwards", BACKWARD | LOOP, 1024, 44.25},
    };
    const double end = SAMPLE_COUNT - 2;
    for (const RunCase& c : cases) {
        bool backward = c.control & BACKWARD;
        double step = (backward ? -c.step : c.step) / 512.0;
        size_t frames = size_t((backward ? c.begin : end - c.begin) / std::abs(step)) + 12;
        std::vector<int> expected;
        for (size_t i = 0; i < frames; ++i) {
            double position = c.begin + double(i) * step;
            if (c.control & LOOP)  // the loop is the whole sample, 0 to end
                position = std::fmod(std::fmod(position, end) + end, end);
            else  // parked on the bound it reached
                position = std::clamp(position, 0.0, end);
            expected.push_back(expected_output(sample_value(c.control & WIDE, position)));
        }
        for (bool right : {false, true})
            EXPECT_EQ(play_in_long_spans(c.control, uint16_t(c.step * 2), c.begin, frames, right), expected)
                << c.name << (right ? ", hard right" : ", hard left");
    }
}

TEST_F(VoiceTest, AStoppedVoiceHoldsTheValueAtItsPosition)
{
    std::vector<int> heard = play(0x03, 0x0400, 9.5, 0, 40, 50);
    EXPECT_EQ(heard, std::vector<int>(50, expected_output(sample_value(false, 9.5))));
    // Its position has not moved either.
    EXPECT_EQ(read_register16(0x8A), uint16_t((BYTES_AT + 9) >> 7));
    EXPECT_EQ(read_register16(0x8B), uint16_t((((BYTES_AT + 9) & 0x7F) << 9) | 256));
}

TEST_F(VoiceTest, AtTheEndTheVoiceReportsStoppedAndItsInterrupt)
{
    play(IRQ, 0x0400, 6, 0, 10, 8);
    EXPECT_EQ(read_register8(0x80), 0x80 | IRQ | 0x01);
    EXPECT_EQ(machine::port_in8(CARD_BASE + 0x006) & 0x20, 0x20);
    // Register 0x8F names the voice (bit 7 clear: wavetable) and clears it.
    EXPECT_EQ(read_register8(0x8F), 0x40);
    EXPECT_EQ(read_register8(0x8F) & 0xC0, 0xC0);
    EXPECT_EQ(machine::port_in8(CARD_BASE + 0x006) & 0x20, 0);
}

TEST_F(VoiceTest, WithRolloverTheVoiceRunsOnPastTheEnd)
{
    select_voice(0);
    write_register8(0x0D, 0x04 | 0x03);
    std::vector<int> heard = play(IRQ, 0x0400, 6, 0, 8, 5);
    std::vector<int> expected;
    for (double position : {6, 7, 8, 9, 10})
        expected.push_back(expected_output(sample_value(false, position)));
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(read_register8(0x80) & 0x81, 0x80);  // interrupt pending, still running
}

// ---------------------------------------------------------------- volume and balance

class LevelTest : public VoiceTest {
protected:
    // Left and right output of a stopped voice on a constant full-scale
    // 16-bit value at the given volume and balance.
    std::pair<int, int> level(uint16_t volume, uint8_t balance)
    {
        for (int i = 0; i < 4; ++i)
            machine::card_memory()[0x8000 + i] = i % 2 ? 0x7F : 0xFF;  // 0x7FFF
        select_voice(0);
        write_register8(0x00, 0x03 | WIDE);
        write_address(0x0A, 0x4000);
        write_register16(0x09, uint16_t(volume << 4));
        write_register8(0x0C, balance);
        capture_->clear();
        run_frames(*capture_, 2);
        return {capture_->left(1), capture_->right(1)};
    }
};

TEST_F(LevelTest, EachStepOf256HalvesTheAmplitude)
{
    double full = level(0xFFF, 0).first;
    EXPECT_NEAR(full, 32767 * machine::CARD_MIX_HEADROOM, 1);
    for (uint16_t volume : {0xF80, 0xF40, 0xF00, 0xE00, 0xC00, 0xA00, 0x800}) {
        double expected = full * std::exp2((int(volume) - 0xFFF) / 256.0);
        EXPECT_NEAR(level(volume, 0).first, expected, 1.0) << std::hex << volume;
    }
    EXPECT_EQ(level(0, 0), std::make_pair(0, 0));
}

TEST_F(LevelTest, BalanceKeepsThePowerAndTheHardSidesAreSilentOnTheOther)
{
    EXPECT_EQ(level(0xFFF, 0).second, 0);
    EXPECT_EQ(level(0xFFF, 15).first, 0);
    double full = level(0xFFF, 0).first;
    int previous_left = int(full) + 1;
    for (uint8_t balance = 0; balance < 16; ++balance) {
        auto [left, right] = level(0xFFF, balance);
        EXPECT_NEAR(std::hypot(left, right), full, full * 0.02) << int(balance);
        EXPECT_LT(left, previous_left) << int(balance);
        previous_left = left;
        auto [mirror_left, mirror_right] = level(0xFFF, uint8_t(15 - balance));
        EXPECT_EQ(left, mirror_right);
        EXPECT_EQ(right, mirror_left);
    }
}

TEST_F(LevelTest, NoOutputWhileMutedOrWithoutTheDac)
{
    ASSERT_NE(level(0xFFF, 7).first, 0);
    machine::port_out8(CARD_BASE, 0x08 | 0x02);  // line out off
    EXPECT_EQ(level(0xFFF, 7), std::make_pair(0, 0));
    machine::port_out8(CARD_BASE, 0x08);
    write_register8(0x4C, 0x01);  // running, DAC off
    EXPECT_EQ(level(0xFFF, 7), std::make_pair(0, 0));
    write_register8(0x4C, 0x03);
    EXPECT_NE(level(0xFFF, 7).first, 0);
}

TEST_F(LevelTest, TheMixClipsTo16Bits)
{
    ASSERT_GT(level(0xFFF, 0).first, 16000);
    for (uint8_t v = 0; v < 4; ++v) {
        select_voice(v);
        write_register8(0x00, 0x03 | WIDE);
        write_address(0x0A, 0x4000);
        write_register16(0x09, 0xFFF0);
        write_register8(0x0C, 0);
    }
    capture_->clear();
    run_frames(*capture_, 2);
    EXPECT_EQ(capture_->left(1), 32767);
}

// ---------------------------------------------------------------- ramps

struct RampCase {
    uint8_t rate;
    size_t frames_to_bound;  // 0 up to 0xFC0
};

class RampTest : public VoiceTest {
protected:
    // A stopped voice on a constant 8-bit value, volume 0, ramping up to 0xFC0.
    void start_ramp(uint8_t rate, uint8_t mode)
    {
        for (int i = 0; i < 4; ++i)
            machine::card_memory()[0x3000 + i] = 0x40;
        select_voice(0);
        write_register8(0x00, 0x03);
        write_address(0x0A, 0x3000);
        write_register8(0x0C, 0);
        write_register16(0x09, 0);
        write_register8(0x06, rate);
        write_register8(0x07, 0x04);
        write_register8(0x08, 0xFC);
        capture_->clear();
        write_register8(0x0D, mode);
    }
    static int output_at(int volume)
    {
        return expected_output(0x40 * 256 * (volume == 0 ? 0.0 : std::exp2((volume - 4095) / 256.0)));
    }
};

TEST_F(RampTest, ARampReachesItsBoundAfterTheExpectedFramesAndStops)
{
    const RampCase cases[] = {{0x3F, 64},          {0x20, 126},       {0x7F, 512},
                              {0x41, 4032 * 8},    {0xBF, 64 * 64},   {0xFF, 64 * 512}};
    for (const RampCase& c : cases) {
        start_ramp(c.rate, 0x00);
        run_frames(*capture_, c.frames_to_bound + 10);
        uint32_t step = c.rate & 0x3F, period = c.frames_to_bound / ((4032 + step - 1) / step);
        for (size_t k = 0; k < c.frames_to_bound + 10; k += (k < 70 ? 1 : 37)) {
            int volume = std::min<int>(int(step * (k / period)), 0xFC0);
            ASSERT_EQ(capture_->left(k), output_at(volume)) << "rate " << int(c.rate) << " frame " << k;
        }
        EXPECT_EQ(capture_->left(c.frames_to_bound - 1) < output_at(0xFC0), true);
        EXPECT_EQ(read_register16(0x89) >> 4, 0xFC0);
        EXPECT_EQ(read_register8(0x8D) & 0x01, 0x01);  // stopped at the bound
    }
}

TEST_F(RampTest, ARateChangedWhileTheRampRunsTakesEffectAtOnce)
{
    start_ramp(0xFF, 0x00);  // step 63 every 512 frames
    run_frames(*capture_, 300);
    select_voice(0);
    write_register8(0x06, 0x3F);  // every frame now, well inside the old period
    capture_->clear();
    run_frames(*capture_, 80);
    EXPECT_EQ(read_register16(0x89) >> 4, 0xFC0);
    EXPECT_EQ(read_register8(0x8D) & 0x01, 0x01);  // reached its bound and stopped
}

TEST_F(RampTest, ALoopingRampJumpsBackToTheOtherBoundAndRaisesItsInterruptEachTime)
{
    start_ramp(0x3F, 0x08 | 0x20);  // up, loop, interrupt
    run_frames(*capture_, 140);
    // 0 up by 63 a frame to the bound 0xFC0, which it reaches after frame
    // 63; it goes on from the lower bound 0x040.
    EXPECT_EQ(capture_->left(63), output_at(63 * 63));
    EXPECT_EQ(capture_->left(64), output_at(0x040));
    EXPECT_EQ(capture_->left(65), output_at(0x040 + 63));
    // From there the 63rd step passes the upper bound again.
    EXPECT_EQ(capture_->left(126), output_at(0x040 + 62 * 63));
    EXPECT_EQ(capture_->left(127), output_at(0x040));
    EXPECT_EQ(read_register8(0x8D) & 0x81, 0x80);  // still running, interrupt pending
    EXPECT_EQ(read_register8(0x8F), 0x80);           // voice 0, ramp
}

TEST_F(RampTest, ADownwardRampLoopsBetweenItsBounds)
{
    start_ramp(0x3F, 0x40 | 0x08 | 0x10);  // down, loop, bidirectional
    select_voice(0);
    write_register16(0x09, 0x0600);  // start at 0x060
    capture_->clear();
    write_register8(0x0D, 0x40 | 0x08 | 0x10);
    run_frames(*capture_, 200);
    // 0x060 down to the bound 0x040 in one step, then up by 63 a frame to
    // 0xFC0 (63 steps), then down again.
    EXPECT_EQ(capture_->left(0), output_at(0x060));
    EXPECT_EQ(capture_->left(1), output_at(0x040));
    EXPECT_EQ(capture_->left(2), output_at(0x040 + 63));
    EXPECT_EQ(capture_->left(63), output_at(0x040 + 62 * 63));
    EXPECT_EQ(capture_->left(64), output_at(0xFC0));
    EXPECT_EQ(capture_->left(65), output_at(0xFC0 - 63));
    EXPECT_EQ(read_register8(0x8D) & 0x01, 0);  // still running
}

// Frames due between port accesses may wait to be rendered in one pass;
// a register read in the middle still sees them. Here time moves only by
// the accesses themselves (a microsecond each, as on the ISA bus).
class WaitingFramesTest : public RampTest {
protected:
    void SetUp() override
    {
        machine::Config config = exact_config();
        config.port_access_ns = 1000;
        machine::install(config);
        capture_ = &capture_output();
        card_up(0x03);
    }
    // Port accesses that change nothing (the GF1 layer's delay reads),
    // for `frames` frames of the card's 44100 Hz.
    static void poke_for_frames(int frames)
    {
        for (int i = 0; i < frames * 1000000 / 44100; ++i)
            machine::port_in8(DRAM_DATA);
    }
};

TEST_F(WaitingFramesTest, AVolumeReadDuringARampSeesTheFramesDueSoFar)
{
    start_ramp(0x3F, 0x00);  // up by 63 every frame
    poke_for_frames(20);
    select_voice(0);
    int volume = read_register16(0x89) >> 4;
    EXPECT_GE(volume, 63 * 19);
    EXPECT_LE(volume, 63 * 21);
    EXPECT_EQ(volume % 63, 0);
    EXPECT_EQ(read_register8(0x8D) & 0x01, 0x00);  // still ramping
    poke_for_frames(60);
    EXPECT_EQ(read_register16(0x89) >> 4, 0xFC0);
    EXPECT_EQ(read_register8(0x8D) & 0x01, 0x01);
}

TEST_F(WaitingFramesTest, ARampToWhereTheVolumeStandsReadsStoppedOnceItsUpdateHasPassed)
{
    start_ramp(0xBF, 0x00);  // a step every 64 frames
    select_voice(0);
    write_register8(0x0D, 0x03);  // stopped where it began, at 0
    write_register16(0x09, 0xFC0 << 4);
    write_register8(0x0D, 0x00);  // up to 0xFC0, where it stands
    poke_for_frames(30);
    select_voice(0);
    EXPECT_EQ(read_register8(0x8D) & 0x01, 0x00) << "its first update is 64 frames away";
    poke_for_frames(40);
    select_voice(0);
    EXPECT_EQ(read_register8(0x8D) & 0x01, 0x01);
    EXPECT_EQ(read_register16(0x89) >> 4, 0xFC0);
}


// The volume control's rollover bit decides whether a voice without a loop
// stops at its end. Set while frames wait, it acts only from the write on:
// the voice, which reached its end in those frames, stays parked there.
TEST_F(WaitingFramesTest, ARolloverBitWrittenWhileFramesWaitActsFromTheWriteOn)
{
    for (int i = 0; i < SAMPLE_COUNT; ++i)
        machine::card_memory()[BYTES_AT + i] = uint8_t(byte_sample(i));
    select_voice(0);
    write_register8(0x0D, 0x03);  // no ramp, no rollover
    write_register8(0x00, 0x03);
    write_register16(0x01, 0x0400);  // a sample a frame
    write_address(0x0A, BYTES_AT + 6);
    write_address(0x02, BYTES_AT);
    write_address(0x04, BYTES_AT + 16);
    write_register16(0x09, 0xFFF0);
    write_register8(0x0C, 0);
    write_register8(0x00, 0x00);  // forwards, no loop
    poke_for_frames(20);          // the end is ten frames on
    select_voice(0);
    write_register8(0x0D, 0x04 | 0x03);
    poke_for_frames(20);
    constexpr size_t FRAMES = 40;
    run_frames(*capture_, FRAMES);
    for (size_t frame = FRAMES - 25; frame < FRAMES; ++frame)
        ASSERT_EQ(capture_->left(frame), expected_output(sample_value(false, 16))) << frame;
    EXPECT_EQ(read_register8(0x80) & 0x01, 0x01);
}

// A byte of card memory written through the memory port while a voice
// sounds it: the frames due before the write keep the old byte, the later
// ones have the new. With every voice silent the write leaves the waiting
// frames waiting; the output is the same either way.
TEST_F(WaitingFramesTest, AByteWrittenUnderASoundingVoiceSoundsFromTheWriteOn)
{
    constexpr uint32_t HELD_AT = 0x3000;
    auto poke_byte = [](uint8_t value) {
        write_register16(0x43, uint16_t(HELD_AT));
        write_register8(0x44, uint8_t(HELD_AT >> 16));
        machine::port_out8(DRAM_DATA, value);
    };
    poke_byte(0x40);
    select_voice(0);
    write_register8(0x00, 0x03);  // stopped: it holds the byte at its position
    write_address(0x0A, HELD_AT);
    write_register8(0x0C, 0);
    write_register16(0x09, 0xFFF0);
    poke_for_frames(20);
    size_t before = capture_->frame_count();
    poke_byte(0x20);
    size_t at_write = capture_->frame_count();
    poke_for_frames(20);
    run_frames(*capture_, at_write + 20);
    EXPECT_GE(at_write, before + 19) << "the frames before the write were rendered with the old byte";
    EXPECT_EQ(capture_->left(at_write - 1), expected_output(0x40 * 256.0));
    EXPECT_EQ(capture_->left(at_write + 1), expected_output(0x20 * 256.0));
    for (size_t frame = 0; frame + 1 < at_write + 20; ++frame) {
        int left = capture_->left(frame);
        ASSERT_TRUE(left == 0 || left == expected_output(0x40 * 256.0) || left == expected_output(0x20 * 256.0))
            << frame;
        if (frame > at_write) {
            ASSERT_EQ(left, expected_output(0x20 * 256.0)) << frame;
        }
    }
}

// The card's frame clock: frame k falls due at its time and not a
// nanosecond before, at every voice count, over hours of emulated time
// (where the counts pass 32 bits).
TEST(FrameClock, EachFrameIsDueAtItsTimeAndNotBefore)
{
    machine::Gf1Card card;
    card.frame_origin_ns = 12345;
    const uint64_t frames[] = {1, 2, 3, 617399, 617400, 617401, 123456789, 5000000000, 99999999999};
    for (uint8_t voices = machine::CARD_VOICES_MIN; voices <= machine::CARD_VOICES_MAX; ++voices) {
        card.active_voices = voices;
        for (uint64_t k : frames) {
            uint64_t due = machine::card_frame_time(card, k);
            SCOPED_TRACE(testing::Message() << int(voices) << " voices, frame " << k);
            EXPECT_EQ(machine::card_frames_by(card, due), k + 1);
            EXPECT_EQ(machine::card_frames_by(card, due - 1), k);
        }
    }
}

}  // namespace
