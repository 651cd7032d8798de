// The Gravis UltraSound driver over the modelled PC and card: its reading of
// ULTRASND, the timer rate per tempo, sample uploads with their guard bytes
// and handles, the per-module card set-up, and note starts behind a fade.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "dos/error_texts.h"
#include "driver/driver.h"
#include "driver/gus_driver.h"
#include "gf1/gf1.h"
#include "gus_fixture.h"
#include "machine/machine.h"
#include "module/loader.h"
#include "support/machine_helpers.h"
#include "support/module_builders.h"

namespace {

// ---------------------------------------------------------------- ULTRASND

struct ConfigCase {
    const char* value;
    bool accepted;
    Gf1Config expected;
};

void PrintTo(const ConfigCase& c, std::ostream* os)
{
    *os << c.value;
}

class UltrasndValue : public testing::TestWithParam<ConfigCase> {};

TEST_P(UltrasndValue, IsReadAsPortInHexThenFourDecimals)
{
    const ConfigCase& c = GetParam();
    setenv("ULTRASND", c.value, 1);
    gus_config = {};
    ASSERT_EQ(gus_read_config(), c.accepted ? 1 : 0);
    if (c.accepted) {
        EXPECT_EQ(gus_config.port, c.expected.port);
        EXPECT_EQ(gus_config.dma1, c.expected.dma1);
        EXPECT_EQ(gus_config.dma2, c.expected.dma2);
        EXPECT_EQ(gus_config.irq1, c.expected.irq1);
        EXPECT_EQ(gus_config.irq2, c.expected.irq2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    GusDriver, UltrasndValue,
    testing::Values(ConfigCase{"220,1,1,11,7", true, {0x220, 1, 1, 11, 7}},
                    ConfigCase{"240,3,3,5,5", true, {0x240, 3, 3, 5, 5}},
                    ConfigCase{"0x260,7,5,0,15", true, {0x260, 7, 5, 0, 15}},
                    ConfigCase{" 220, 1, 1, 11, 7 and more", true, {0x220, 1, 1, 11, 7}},
                    ConfigCase{"220,1,1,11", false, {}},
                    ConfigCase{"", false, {}},
                    ConfigCase{"220;1;1;11;7", false, {}},
                    ConfigCase{"220,1,1,11,", false, {}},
                    ConfigCase{"220 ,1,1,11,7", false, {}},
                    ConfigCase{"220,0,1,11,7", false, {}},
                    ConfigCase{"220,1,8,11,7", false, {}},
                    ConfigCase{"220,1,1,16,7", false, {}},
                    ConfigCase{"220,1,1,11,-1", false, {}},
                    ConfigCase{"220,65537,1,11,7", false, {}},
                    ConfigCase{"220,1,1,65547,7", false, {}},
                    ConfigCase{"220,1,1,11,-65529", false, {}},
                    ConfigCase{"220,1,1,11,4294967303", false, {}}));

TEST(GusDriver, IsPresentWheneverUltrasndExists)
{
    setenv("ULTRASND", "", 1);
    EXPECT_EQ(gus_driver.is_present(), 1);
    unsetenv("ULTRASND");
    EXPECT_EQ(gus_driver.is_present(), 0);
}

using gus_test::GusCard;
using gus_test::driver_tick;
using machine_test::card_bytes;

// ---------------------------------------------------------------- tempo

// Emulated time between player ticks, averaged over several ticks.
double measured_tick_seconds(uint8_t bpm)
{
    static std::vector<uint64_t> tick_times;
    tick_times.clear();
    set_player_tick_hook([] { tick_times.push_back(machine::now_ns()); });
    tempo_bpm = bpm;
    voice_count = 4;
    driver_play_start();
    double expected = 2.5 / (bpm == 0 ? 1 : bpm);
    machine::delay_us(uint32_t(expected * 1e6 * 6.5));
    driver_play_stop();
    set_player_tick_hook(nullptr);
    if (tick_times.size() < 3)
        return 0;
    return double(tick_times.back() - tick_times.front()) / 1e9 / double(tick_times.size() - 1);
}

class TempoRate : public GusCard, public testing::WithParamInterface<int> {};

TEST_P(TempoRate, TicksAboutEveryTwoAndAHalfSecondsOverTheTempo)
{
    int bpm = GetParam();
    double expected = 2.5 / (bpm == 0 ? 1 : bpm);
    double measured = measured_tick_seconds(uint8_t(bpm));
    if (bpm < 41) {
        EXPECT_NEAR(measured, expected, expected * 0.01) << "bpm " << bpm;
    } else {
        // The classic rule: three interrupts of 10417 / bpm timer units.
        double exact = 3.0 * (10417 / bpm) * 80e-6;
        EXPECT_NEAR(measured, exact, exact * 0.001) << "bpm " << bpm;
        EXPECT_EQ(gus_interrupts_per_tick, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(GusDriver, TempoRate, testing::Values(0, 1, 2, 7, 19, 32, 33, 40, 41, 64, 125, 200, 255));

// ---------------------------------------------------------------- samples

builders::ModDescription two_sample_mod()
{
    builders::ModDescription mod;
    mod.title = "guards";
    // Sample 1 loops over words 4..12 (bytes 8..24); sample 2 does not loop.
    mod.samples.push_back({"looping", std::nullopt, 0, 64, 4, 8, builders::ramp(40, 1, 3)});
    mod.samples.push_back({"one-shot", std::nullopt, 0, 64, 0, 0, builders::ramp(30, 0x80, 1)});
    mod.set(0, 0, 0, {428, 1, 0, 0});
    return mod;
}

TEST_F(GusCard, UploadsSignedDataWithGuardBytesBehindIt)
{
    Module* module = load(builders::build_mod(two_sample_mod()));
    ASSERT_NE(module, nullptr) << last_error;
    const SampleInfo& looping = module->samples[0];
    const SampleInfo& one_shot = module->samples[1];
    ASSERT_EQ(looping.handle, 0);
    ASSERT_EQ(one_shot.handle, 1);

    uint32_t a = gus_card_address[0];
    builders::Bytes data = builders::ramp(40, 1, 3);
    // MOD data is signed already; behind the loop's end, where the loop never
    // plays, come the 8 bytes from its start.
    ASSERT_EQ(looping.loop_end, 24u);
    EXPECT_EQ(card_bytes(a, 24), builders::Bytes(data.begin(), data.begin() + 24));
    EXPECT_EQ(card_bytes(a + looping.loop_end, 8), card_bytes(a + looping.loop_start, 8));

    uint32_t b = gus_card_address[1];
    EXPECT_EQ(card_bytes(b, 30), builders::ramp(30, 0x80, 1));
    EXPECT_EQ(card_bytes(b + 30, 8), std::vector<uint8_t>(8, 0));
    free_module(module);
    EXPECT_EQ(gus_card_address[0], 0u);
    EXPECT_EQ(gus_card_address[1], 0u);
}

TEST_F(GusCard, SixteenBitUnsignedSamplesArriveSignedInTheirOwnWidth)
{
    builders::S3mDescription s3m;
    s3m.sample_format = 2;  // unsigned
    builders::Bytes words = {0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0x34, 0x92};
    s3m.instruments.push_back({"wide", "SCRS", std::nullopt, 0, 0, 64, 0x04, 8363, words});
    Module* module = load(builders::build_s3m(s3m), "wide.s3m");
    ASSERT_NE(module, nullptr) << last_error;
    uint32_t a = gus_card_address[module->samples[0].handle];
    EXPECT_EQ(card_bytes(a, 8), (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12}));
    EXPECT_EQ(card_bytes(a + 8, 8), std::vector<uint8_t>(8, 0));
    free_module(module);
}

// S3M and MTM loops are not clipped to the data; the voice plays such a loop
// only up to the sample's end, so that is where the guard bytes belong. The
// block loaded before lies straight above and must stay as it was.
TEST_F(GusCard, GuardBytesOfALoopEndingPastTheDataStayInsideTheBlock)
{
    builders::S3mDescription s3m;
    s3m.sample_format = 1;  // signed
    builders::Bytes above = builders::ramp(64, 0x10, 1);
    builders::Bytes looping = builders::ramp(24, 0x60, 2);
    s3m.instruments.push_back({"above", "SCRS", std::nullopt, 0, 0, 64, 0x00, 8363, above});
    s3m.instruments.push_back({"long loop", "SCRS", std::nullopt, 4, 40, 64, 0x01, 8363, looping});
    Module* module = load(builders::build_s3m(s3m), "loops.s3m");
    ASSERT_NE(module, nullptr) << last_error;
    uint32_t a = gus_card_address[module->samples[0].handle];
    uint32_t b = gus_card_address[module->samples[1].handle];
    ASSERT_EQ(a, b + 32) << "the second block lies just below the first";

    EXPECT_EQ(card_bytes(a, 64), above);
    EXPECT_EQ(card_bytes(b, 24), looping);
    EXPECT_EQ(card_bytes(b + 24, 8), card_bytes(b + 4, 8)) << "the loop goes on behind the data";
    free_module(module);

    // A 16-bit loop end whose byte count wraps round 32 bits is past the data
    // too: the guard bytes go behind the data, not into it.
    builders::S3mDescription wide;
    wide.sample_format = 1;
    builders::Bytes words = builders::ramp(48, 0x30, 1);
    wide.instruments.push_back({"wrapped loop", "SCRS", std::nullopt, 2, 0x80000004, 64, 0x05, 8363, words});
    module = load(builders::build_s3m(wide), "wide_loop.s3m");
    ASSERT_NE(module, nullptr) << last_error;
    uint32_t w = gus_card_address[module->samples[0].handle];
    EXPECT_EQ(card_bytes(w, 48), words);
    EXPECT_EQ(card_bytes(w + 48, 8), card_bytes(w + 4, 8));
    free_module(module);
}

// A 16-bit DMA channel moves words: an odd byte count must not lose the
// sample's last byte.
TEST_F(GusCard, AnOddLengthSampleArrivesWholeOverASixteenBitChannel)
{
    struct { const char* ultrasnd; uint32_t length; } cases[] = {
        {"220,5,5,11,7", 33}, {"220,5,5,11,7", 513}, {"220,7,7,11,7", 1}, {"220,1,1,11,7", 33}};
    for (auto c : cases) {
        open(machine::Config{}, c.ultrasnd);
        builders::S3mDescription s3m;
        s3m.sample_format = 1;  // signed
        builders::Bytes data = builders::ramp(c.length, 0x21, 3);
        s3m.instruments.push_back({"odd", "SCRS", std::nullopt, 0, 0, 64, 0x00, 8363, data});
        Module* module = load(builders::build_s3m(s3m), "odd.s3m");
        ASSERT_NE(module, nullptr) << last_error;
        uint32_t a = gus_card_address[module->samples[0].handle];
        EXPECT_EQ(card_bytes(a, c.length), data) << c.ultrasnd << " " << c.length;
        EXPECT_EQ(card_bytes(a + c.length, 8), std::vector<uint8_t>(8, 0)) << c.ultrasnd;
        free_module(module);
    }
}

// Unloading gives back the whole block: the data in the sample's own width
// and the guard bytes, so the card memory is whole again afterwards.
struct FreeMemory {
    uint32_t blocks = 0, bytes = 0;
};

FreeMemory free_memory()
{
    FreeMemory m;
    for (uint32_t b = gf1_free_list; b != 0; b = gf1_peek_long(b)) {
        ++m.blocks;
        m.bytes += gf1_peek_long(b + 8);
    }
    return m;
}

TEST_F(GusCard, UnloadingGivesBackTheWholeBlock)
{
    FreeMemory before = free_memory();
    builders::S3mDescription s3m;
    s3m.sample_format = 1;
    s3m.instruments.push_back({"bytes", "SCRS", std::nullopt, 0, 0, 64, 0x00, 8363, builders::ramp(32)});
    s3m.instruments.push_back({"words", "SCRS", std::nullopt, 0, 0, 64, 0x04, 8363, builders::ramp(32)});
    s3m.instruments.push_back({"loop", "SCRS", std::nullopt, 8, 200, 64, 0x05, 8363, builders::ramp(96)});
    Module* module = load(builders::build_s3m(s3m), "blocks.s3m");
    ASSERT_NE(module, nullptr) << last_error;
    // 32 + 8, 2 * 16 + 8 and 2 * 48 + 8 bytes, each rounded up to 32.
    EXPECT_EQ(free_memory().bytes, before.bytes - 64 - 64 - 128);
    free_module(module);
    FreeMemory after = free_memory();
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.blocks, before.blocks);
}

TEST_F(GusCard, HandlesRunOutAfter125AndFreedOnesAreReusedLowestFirst)
{
    builders::ModDescription mod;
    for (int i = 0; i < 31; ++i)
        mod.samples.push_back({"s", std::nullopt, 0, 64, 0, 0, builders::ramp(64, uint8_t(i))});
    builders::Bytes bytes = builders::build_mod(mod);

    std::vector<Module*> modules;
    for (int i = 0; i < 4; ++i) {
        modules.push_back(load(bytes));
        ASSERT_NE(modules.back(), nullptr) << last_error;
    }
    EXPECT_EQ(modules[3]->samples[30].handle, 123);
    // A fifth module finds one handle left: its load fails and gives it all back.
    EXPECT_EQ(load(bytes), nullptr);
    EXPECT_STREQ(last_error, "Out of sample-handles");
    EXPECT_EQ(gus_card_address[124], 0u);

    free_module(modules[1]);
    Module* again = load(bytes);
    ASSERT_NE(again, nullptr) << last_error;
    EXPECT_EQ(again->samples[0].handle, 31);
    EXPECT_EQ(again->samples[30].handle, 61);
    free_module(again);
    for (Module* module : {modules[0], modules[2], modules[3]})
        free_module(module);
}

TEST_F(GusCard, ASampleLargerThanFreeCardMemoryFailsAndLeavesItsHandleFree)
{
    open(machine::Config{.card_dram_kb = 256});
    builders::ModDescription mod;
    for (int i = 0; i < 3; ++i)
        mod.samples.push_back({"big", std::nullopt, 0, 64, 0, 0, builders::ramp(131070, uint8_t(i))});
    EXPECT_EQ(load(builders::build_mod(mod)), nullptr);
    EXPECT_STREQ(last_error, "Sample too big, out of memory");
    for (uint32_t address : gus_card_address)
        EXPECT_EQ(address, 0u);
}

// A damaged S3M length whose bytes and guard bytes do not fit 32 bits can
// never fit the card: it fails like any sample too big, before anything is
// allocated or sent.
TEST_F(GusCard, ALengthBeyondThirtyTwoBitsOfBytesIsTooBig)
{
    struct { uint32_t length; uint8_t flags; } cases[] = {
        {0xFFFFFFF8, 0x00}, {0xFFFFFFFF, 0x00}, {0x7FFFFFFC, 0x04}, {0x80000000, 0x04}};
    for (auto c : cases) {
        builders::S3mDescription s3m;
        s3m.instruments.push_back({"damaged", "SCRS", c.length, 0, 0, 64, c.flags, 8363, builders::ramp(64)});
        uint32_t largest = gf1_mem_largest_free();
        EXPECT_EQ(load(builders::build_s3m(s3m), "damaged.s3m"), nullptr) << c.length;
        EXPECT_STREQ(last_error, "Sample too big, out of memory") << c.length;
        EXPECT_EQ(gf1_mem_largest_free(), largest) << c.length;
        for (uint32_t address : gus_card_address)
            EXPECT_EQ(address, 0u);
    }
}

TEST_F(GusCard, AnUploadWhoseInterruptNeverComesTimesOut)
{
    // IRQ 4 has no latch code: the card's terminal count never reaches the PC.
    open(machine::Config{}, "220,1,1,4,7");
    uint64_t before = machine::now_ns();
    EXPECT_EQ(load(builders::build_mod(two_sample_mod())), nullptr);
    EXPECT_STREQ(last_error, "Sample upload timed out");
    EXPECT_LT(machine::now_ns() - before, uint64_t(3e9)) << "one wait of about a second";
    for (uint32_t address : gus_card_address)
        EXPECT_EQ(address, 0u);
}

// ---------------------------------------------------------------- play start

TEST_F(GusCard, PlayStartSetsTheCardUpForTheModulesVoices)
{
    struct { uint8_t voices; uint8_t active; uint16_t rate; } cases[] = {
        {4, 14, 44100}, {14, 14, 44100}, {16, 16, 38587}, {32, 32, 19293}};
    for (auto c : cases) {
        voice_count = c.voices;
        driver_play_start();
        EXPECT_EQ(gf1_active_voices, c.active);
        EXPECT_EQ(mix_frequency, c.rate);
        driver_play_stop();
    }
}

// The first player ticks after a play start at 125 bpm, in ns from the start.
std::vector<uint64_t> first_ticks_after_start()
{
    static std::vector<uint64_t> ticks;
    ticks.clear();
    set_player_tick_hook([] { ticks.push_back(machine::now_ns()); });
    tempo_bpm = 125;
    driver_play_start();
    const uint64_t start = machine::now_ns();
    machine::delay_us(3 * 20000 + 10000);
    driver_play_stop();
    set_player_tick_hook(nullptr);
    for (uint64_t& t : ticks)
        t -= start;
    return ticks;
}

// Whatever tempo the last song ended at and wherever its timer stopped
// between two ticks, the next song's first ticks come as long after its
// start as on a fresh card.
TEST_F(GusCard, TheFirstTicksComeAtTheSameTimesWhateverPlayedBefore)
{
    voice_count = 4;
    const std::vector<uint64_t> fresh = first_ticks_after_start();
    ASSERT_EQ(fresh.size(), 3u);
    const uint64_t frame_ns = 1000000000 / 44100;
    for (uint8_t last_tempo : {32, 255, 7}) {
        SCOPED_TRACE(int(last_tempo));
        tempo_bpm = last_tempo;
        driver_play_start();
        machine::delay_us(uint32_t(1.5 * 2500000 / last_tempo));  // stops between two ticks
        driver_play_stop();
        const std::vector<uint64_t> after = first_ticks_after_start();
        ASSERT_EQ(after.size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); ++i)
            EXPECT_NEAR(double(after[i]), double(fresh[i]), double(frame_ns)) << "tick " << i;
    }
}

// ---------------------------------------------------------------- note starts

// A running voice gets its slot's frequency, its volume as a ramp to the
// linear table entry master_volume * volume / 13, and panning / 16 as its
// balance. The voice starts at exactly that entry, so any other target would
// start a ramp that moves it away.
TEST_F(GusCard, EachTickPushesFrequencyVolumeAndBalanceOfARunningVoice)
{
    struct {
        uint8_t voices, master, volume, panning;
        uint32_t frequency;
        uint16_t step, chip_volume;
    } cases[] = {
        {4, 80, 64, 0x00, 8363, 0x00C2, 0xF89},   // 14 voices, table entry 393
        {4, 100, 64, 0xFF, 44100, 0x0400, 0xFEC},  // entry 492
        {4, 65, 20, 0x80, 22050, 0x0200, 0xD90},   // entry 100
        {32, 80, 64, 0x7F, 8363, 0x01BC, 0xF89},   // 32 voices
    };
    for (auto c : cases) {
        voice_count = c.voices;
        master_volume = c.master;
        driver_play_start();
        gf1_timer_stop(1);  // ticks come from this test only
        uint8_t v = uint8_t(c.voices - 1);
        voice_slots[v].start_pending = 0;
        voice_set_frequency(v, c.frequency);
        voice_set_volume(v, c.volume);
        voice_set_panning(v, c.panning);
        gf1_set_volume(v, c.chip_volume);
        driver_tick();
        machine::delay_us(50000);

        machine_test::select_voice(v);
        EXPECT_EQ(machine_test::read_register16(0x81), c.step) << c.frequency;
        EXPECT_EQ(machine_test::read_register8(0x8C), c.panning >> 4) << int(c.panning);
        EXPECT_EQ(gf1_read_volume(v), c.chip_volume) << int(c.master) << " " << int(c.volume);
        driver_play_stop();
    }
}

uint32_t voice_address(uint8_t high_register)
{
    uint32_t high = machine_test::read_register16(high_register);
    uint32_t low = machine_test::read_register16(uint8_t(high_register + 1));
    return (high << 7) | ((low >> 9) & 0x7F);
}

// A note plays from its start; a looping one between its loop bounds, any
// other up to 2 bytes into its zero guard bytes. Frames of 16-bit samples
// are two bytes, and the chip takes their addresses in its 16-bit form.
TEST_F(GusCard, ANoteStartsWithTheSamplesAddressesAndWidth)
{
    builders::S3mDescription s3m;
    s3m.sample_format = 1;  // signed
    s3m.instruments.push_back({"loop8", "SCRS", std::nullopt, 10, 50, 64, 0x01, 8363, builders::ramp(64)});
    s3m.instruments.push_back({"once8", "SCRS", std::nullopt, 0, 0, 64, 0x00, 8363, builders::ramp(64)});
    s3m.instruments.push_back({"loop16", "SCRS", std::nullopt, 10, 50, 64, 0x05, 8363, builders::ramp(128)});
    s3m.instruments.push_back({"once16", "SCRS", std::nullopt, 0, 0, 64, 0x04, 8363, builders::ramp(128)});
    Module* module = load(builders::build_s3m(s3m), "widths.s3m");
    ASSERT_NE(module, nullptr) << last_error;
    voice_count = 4;
    driver_play_start();
    gf1_timer_stop(1);  // ticks come from this test only

    struct {
        uint8_t sample;
        uint32_t begin, loop_start, end;  // byte offsets into the block
        uint8_t control;
    } cases[] = {
        {0, 4, 10, 50, 0x08},
        {1, 4, 4, 66, 0x00},
        {2, 8, 20, 100, 0x0C},
        {3, 8, 8, 130, 0x04},
    };
    for (auto c : cases) {
        const SampleInfo& s = module->samples[c.sample];
        uint32_t base = gus_card_address[s.handle];
        bool wide = (s.flags & SMP_16BIT) != 0;
        auto chip = [&](uint32_t offset) { return wide ? gf1_address_16bit(base + offset) : base + offset; };
        voice_play(0, s.handle, 4, s.length, s.loop_start, s.loop_end, s.flags);
        voice_set_volume(0, 64);
        voice_set_frequency(0, 1);  // hardly moves
        gf1_set_volume(0, 0);
        driver_tick();
        ASSERT_EQ(voice_slots[0].start_pending, 0);

        machine_test::select_voice(0);
        EXPECT_EQ(voice_address(0x8A), chip(c.begin)) << int(c.sample);
        EXPECT_EQ(voice_address(0x82), chip(c.loop_start)) << int(c.sample);
        EXPECT_EQ(voice_address(0x84), chip(c.end)) << int(c.sample);
        EXPECT_EQ(machine_test::read_register8(0x80) & 0x7F, c.control) << int(c.sample);
    }
    driver_play_stop();
    free_module(module);
}

TEST_F(GusCard, ANewNoteOnALoudVoiceWaitsForTheFadeOut)
{
    Module* module = load(builders::build_mod(two_sample_mod()));
    ASSERT_NE(module, nullptr) << last_error;
    voice_count = 4;
    driver_play_start();
    gf1_timer_stop(1);  // ticks come from this test only

    const SampleInfo& s = module->samples[0];
    voice_play(0, s.handle, 0, s.length, s.loop_start, s.loop_end, s.flags);
    voice_set_volume(0, 64);
    voice_set_frequency(0, 8363);
    driver_tick();
    EXPECT_EQ(voice_slots[0].start_pending, 0) << "a quiet voice starts in the same tick";
    machine::delay_us(100000);
    ASSERT_GE(gf1_read_volume(0), 100);

    voice_play(0, s.handle, 0, s.length, s.loop_start, s.loop_end, s.flags);
    driver_tick();
    EXPECT_EQ(voice_slots[0].start_pending, 1) << "a loud voice fades out first";
    machine::delay_us(100000);
    EXPECT_EQ(voice_slots[0].start_pending, 0) << "the ramp's end starts the note";

    driver_play_stop();
    free_module(module);
}

}  // namespace
