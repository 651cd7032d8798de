// What the GUS driver does to the card, access by access: the register
// protocol over a whole session (interrupts off, voice and volume control
// written twice with the delay between), the order of its card set-up, play
// start, stop and exit, and the fade a loud voice gets before a new note.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "driver/driver.h"
#include "driver/gus_driver.h"
#include "gf1/gf1.h"
#include "gus_fixture.h"
#include "machine/machine.h"
#include "module/loader.h"
#include "module/module.h"
#include "player/player.h"
#include "support/machine_helpers.h"
#include "support/module_builders.h"
#include "support/player_start.h"

namespace {

using gus_test::driver_tick;
using gus_test::GusCard;
using machine::PortAccess;
using machine_test::register_writes;
using machine_test::RegisterWrite;
using machine_test::trace_of;
using machine_test::values_of;

using machine_test::DATA_HIGH;
using machine_test::DATA_LOW;
using machine_test::DRAM_DATA;
using machine_test::REGISTER_SELECT;
using machine_test::TIMER_CONTROL;
using machine_test::TIMER_DATA;
using machine_test::VOICE_SELECT;

constexpr uint8_t RESET_REGISTER = 0x4C;
constexpr uint8_t DELAY_READS = 7;

bool is_register_port(uint16_t port)
{
    switch (port) {
    case VOICE_SELECT: case REGISTER_SELECT: case DATA_LOW: case DATA_HIGH: case DRAM_DATA:
    case TIMER_CONTROL: case TIMER_DATA:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- a whole session

// A song that starts a note on every channel at every tick, half of them
// on voices still loud from the last one, so notes start both at once and
// from the end of their fade.
builders::Bytes busy_song()
{
    builders::ModDescription mod;
    mod.title = "busy";
    mod.samples.push_back({"loop", std::nullopt, 0, 64, 0, 32, builders::ramp(64, 1, 3)});
    mod.samples.push_back({"once", std::nullopt, 0, 20, 0, 0, builders::ramp(200, 0x80, 1)});
    for (uint8_t row = 0; row < 64; ++row)
        for (uint8_t channel = 0; channel < 4; ++channel)
            mod.set(0, row, channel, {uint16_t(row & 1 ? 428 : 214), uint8_t(1 + ((row + channel) & 1))});
    mod.set(0, 0, 0, {428, 1, 0xF, 1});  // one row per tick
    return builders::build_mod(mod);
}

class Session : public GusCard {
protected:
    void SetUp() override {}

    // Init, upload, play a while, stop, unload, exit: every port access.
    std::vector<PortAccess> whole_session()
    {
        prepare(machine::Config{});
        machine::trace_start();
        init();
        Module* module = load(busy_song());
        EXPECT_NE(module, nullptr);
        if (module == nullptr)
            return {};
        start_player(module);
        set_player_tick_hook([] {
            player_tick();
            tempo_bpm = tempo;
        });
        voice_count = module->channel_count;
        driver_play_start();
        machine::delay_us(300000);
        driver_play_stop();
        free_module(module);
        driver_exit();
        open_ = false;
        machine::trace_stop();
        return machine::trace();
    }
};

// The probe pulses the reset register with interrupts enabled, the one
// register sequence allowed to: two writes of register 0x4C, each followed
// by two delays.
size_t probe_length(const std::vector<PortAccess>& trace)
{
    constexpr size_t PROBE_ACCESSES = 2 * (2 + 2 * DELAY_READS);
    if (trace.size() < PROBE_ACCESSES || trace[0] != PortAccess{true, REGISTER_SELECT, RESET_REGISTER, 8})
        return 0;
    return PROBE_ACCESSES;
}

TEST_F(Session, EveryRegisterSequenceRunsWithInterruptsOff)
{
    std::vector<PortAccess> trace = whole_session();
    size_t start = probe_length(trace);
    ASSERT_GT(start, 0u) << "the session starts with the probe";
    size_t checked = 0, enabled = 0;
    for (size_t i = start; i < trace.size(); ++i) {
        if (!is_register_port(trace[i].port))
            continue;
        ++checked;
        if (trace[i].interrupts_enabled && enabled++ < 5)
            ADD_FAILURE() << "access " << i << " at port " << std::hex << trace[i].port << " with interrupts on";
    }
    EXPECT_EQ(enabled, 0u);
    EXPECT_GT(checked, 10000u) << "the session did too little to show anything";
}

// Outside the reset, voice control (0x00) and volume control (0x0D) are
// written twice, the delay's seven reads of base+0x107 between the writes.
TEST_F(Session, VoiceAndVolumeControlAreWrittenTwiceWithTheDelayBetween)
{
    std::vector<PortAccess> trace = whole_session();
    bool in_reset = false;
    uint8_t selected = 0xFF;
    size_t double_writes = 0;
    for (size_t i = probe_length(trace); i < trace.size(); ++i) {
        const PortAccess& a = trace[i];
        if (!a.write)
            continue;
        if (a.port == REGISTER_SELECT) {
            selected = uint8_t(a.value);
            continue;
        }
        if (a.port != DATA_HIGH)
            continue;
        if (selected == RESET_REGISTER)
            in_reset = a.value == 0 || (in_reset && a.value != 0x07);  // held until it runs with the DAC
        if ((selected != 0x00 && selected != 0x0D) || in_reset)
            continue;
        ASSERT_LT(i + DELAY_READS + 1, trace.size());
        for (size_t k = 1; k <= DELAY_READS; ++k)
            ASSERT_EQ(trace[i + k], (PortAccess{false, DRAM_DATA, trace[i + k].value, 8}))
                << "delay read " << k << " after the write at " << i << " of register " << int(selected);
        ASSERT_EQ(trace[i + DELAY_READS + 1], (PortAccess{true, DATA_HIGH, a.value, 8}))
            << "second write after " << i << " of register " << int(selected);
        ++double_writes;
        i += DELAY_READS + 1;
    }
    EXPECT_GT(double_writes, 100u) << "the session started too few notes to show anything";
}

// ---------------------------------------------------------------- the driver's card sequences

// The accesses of an action on a card the driver has just opened, after
// `state` has brought the driver where the action starts; read values are
// left out, since they depend on the instant.
class Sequences : public GusCard {
protected:
    void SetUp() override {}

    std::vector<PortAccess> accesses(const std::function<void()>& state, const std::function<void()>& action)
    {
        open(machine::Config{});
        state();
        return without_read_values(trace_of(action));
    }

    static std::vector<PortAccess> without_read_values(std::vector<PortAccess> trace)
    {
        for (PortAccess& a : trace)
            if (!a.write)
                a.value = 0;
        return trace;
    }
};

// The driver's init opens the card for 14 voices: probe, line in,
// microphone and line out off, reset, latches, vectors and masks, line out
// on, card memory.
TEST_F(Sequences, InitOpensTheCardFor14Voices)
{
    prepare(machine::Config{});
    auto actual = without_read_values(trace_of([this] { init(); }));
    prepare(machine::Config{});
    auto expected = without_read_values(trace_of([] {
        ASSERT_EQ(gus_read_config(), 1);
        const Gf1Config& c = gus_config;
        gf1_config = c;
        gf1_mix_control = 0x0B;
        gf1_probe(c.port);
        gf1_line_in_off();
        gf1_mic_off();
        gf1_line_out_off();
        gf1_reset(14);
        gf1_set_interface(c.dma1, c.dma2, c.irq1, c.irq2);
        gf1_install_handlers(c.irq1, c.irq2);
        gf1_enable_irqs(c.irq1, c.irq2);
        gf1_line_out_on();
        gf1_mem_init();
    }));
    EXPECT_EQ(actual, expected);
    gf1_restore_handlers(gus_config.irq1, gus_config.irq2);
}

struct PlayCase {
    uint8_t voices, card_voices, tempo;
};
constexpr PlayCase PLAY_CASES[] = {{4, 14, 125}, {20, 20, 255}, {32, 32, 33}};

// Card set-up for the module's voices (line in, microphone and line out
// off, reset, latches, controller masks, line out on), then line out on
// again and the timer at the tempo.
TEST_F(Sequences, PlayStartSetsTheCardUpThenStartsTheTimer)
{
    for (const PlayCase& c : PLAY_CASES) {
        auto state = [&] {
            voice_count = c.voices;
            tempo_bpm = c.tempo;
        };
        auto actual = accesses(state, [] { driver_play_start(); });
        auto expected = accesses(state, [&] {
            gf1_line_in_off();
            gf1_mic_off();
            gf1_line_out_off();
            gf1_reset(c.card_voices);
            gf1_set_interface(gus_config.dma1, gus_config.dma2, gus_config.irq1, gus_config.irq2);
            gf1_enable_irqs(gus_config.irq1, gus_config.irq2);
            gf1_line_out_on();
            gf1_line_out_on();
            gus_set_tempo(c.tempo);
        });
        EXPECT_EQ(actual, expected) << int(c.voices) << " voices at " << int(c.tempo) << " bpm";
        driver_play_stop();
    }
}

TEST_F(Sequences, PlayStopStopsTheTimerThenMutesAndExitAlsoClosesTheCard)
{
    auto playing = [] {
        voice_count = 4;
        driver_play_start();
    };
    EXPECT_EQ(accesses(playing, [] { driver_play_stop(); }), accesses(playing, [] {
                  gf1_timer_stop(1);
                  gf1_line_out_off();
              }));
    auto stopped = [&] {
        playing();
        driver_play_stop();
    };
    auto actual = accesses(stopped, [this] {
        driver_exit();
        open_ = false;
    });
    auto expected = accesses(stopped, [this] {
        gf1_timer_stop(1);
        gf1_line_out_off();
        gf1_line_out_off();
        gf1_line_in_off();
        gf1_mic_off();
        gf1_reset(14);
        gf1_disable_irqs(gus_config.irq1, gus_config.irq2);
        gf1_restore_handlers(gus_config.irq1, gus_config.irq2);
        open_ = false;
    });
    EXPECT_EQ(actual, expected);
}

// ---------------------------------------------------------------- the fade before a note

// A card playing a module of the given samples, with its timer stopped: the
// ticks come from the test only.
class PlayingCard : public GusCard {
protected:
    void start(std::vector<builders::ModSample> samples)
    {
        builders::ModDescription mod;
        mod.samples = std::move(samples);
        module_ = load(builders::build_mod(mod));
        ASSERT_NE(module_, nullptr);
        voice_count = 4;
        driver_play_start();
        gf1_timer_stop(1);  // ticks come from the test only
    }
    void TearDown() override
    {
        driver_play_stop();
        free_module(module_);
        GusCard::TearDown();
    }

    Module* module_ = nullptr;
};

class NoteStart : public PlayingCard {
protected:
    void SetUp() override
    {
        GusCard::SetUp();
        start({{"loop", std::nullopt, 0, 64, 0, 32, builders::ramp(64, 1, 3)}});
    }

    // A note requested on voice 0, whose volume stands at `volume`.
    void request_note(uint16_t volume)
    {
        gf1_stop_volume(0);
        gf1_set_volume(0, volume);
        const SampleInfo& s = module_->samples[0];
        voice_play(0, s.handle, 0, s.length, s.loop_start, s.loop_end, s.flags);
        voice_set_volume(0, 64);
        voice_set_frequency(0, 8363);
    }

    static std::vector<RegisterWrite> writes_to_voice_0(const std::vector<PortAccess>& trace)
    {
        std::vector<RegisterWrite> writes;
        for (const RegisterWrite& w : register_writes(trace))
            if (w.voice == 0)
                writes.push_back(w);
        return writes;
    }

    static bool voice_0_running()
    {
        machine_test::select_voice(0);
        return (machine_test::read_register8(0x80) & 0x03) == 0;
    }
};

// Below volume 100 the note starts in the tick; from 100 up the tick only
// fades the voice out: the volume stopped, then a ramp at rate 63 from the
// current volume down to the lowest bound with its interrupt, and nothing
// else for that voice.
TEST_F(NoteStart, AVoiceFromVolume100UpFadesOutFirst)
{
    struct Case {
        uint16_t volume;
        bool starts_in_the_tick;
    } cases[] = {{0, true}, {99, true}, {100, false}, {3000, false}};
    for (const Case& c : cases) {
        gf1_stop_voice(0);
        request_note(c.volume);
        // As in the timer interrupt: the fade's own interrupt comes after the tick.
        machine::set_interrupt_flag(false);
        auto writes = writes_to_voice_0(trace_of(driver_tick));
        EXPECT_EQ(voice_slots[0].start_pending, c.starts_in_the_tick ? 0 : 1) << c.volume;
        EXPECT_EQ(voice_0_running(), c.starts_in_the_tick) << c.volume;
        machine::set_interrupt_flag(true);
        if (c.starts_in_the_tick)
            continue;
        uint8_t stopped = uint8_t(writes.empty() ? 0 : writes[0].value);
        std::vector<RegisterWrite> fade = {
            {0, 0x0D, stopped, 8},        {0, 0x0D, stopped, 8},        {0, 0x06, 0x3F, 8},
            {0, 0x07, 0x04, 8},           {0, 0x08, uint16_t(c.volume >> 4), 8},
            {0, 0x09, uint16_t(c.volume << 4), 16},
            {0, 0x0D, 0x60, 8},           {0, 0x0D, 0x60, 8},
        };
        EXPECT_EQ(stopped & 0x03, 0x03) << c.volume;
        EXPECT_EQ(writes, fade) << c.volume;
        machine::delay_us(10000);  // the fade ends and starts the note
        EXPECT_EQ(voice_slots[0].start_pending, 0) << c.volume;
        EXPECT_TRUE(voice_0_running()) << c.volume;
    }
}

// A note waits for the next tick; one whose fade has not ended by the next
// tick gets a new fade from where the volume has got to, and starts once,
// from the end of that fade.
TEST_F(NoteStart, ANoteWaitsForTheTickAndAFadeStillRunningIsDecidedAgain)
{
    gf1_stop_voice(0);
    request_note(4000);
    machine::delay_us(10000);
    EXPECT_EQ(voice_slots[0].start_pending, 1);
    EXPECT_FALSE(voice_0_running()) << "no tick, no note";

    auto first = values_of(writes_to_voice_0(trace_of(driver_tick)), 0x09);
    auto second = values_of(writes_to_voice_0(trace_of(driver_tick)), 0x09);
    ASSERT_EQ(first, std::vector<uint16_t>{4000 << 4});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_LT(second[0], 4000 << 4) << "the second fade starts where the first had got to";
    EXPECT_GE(second[0], 100 << 4);
    EXPECT_EQ(voice_slots[0].start_pending, 1);
    EXPECT_FALSE(voice_0_running());

    auto starts = trace_of([] { machine::delay_us(10000); });
    EXPECT_EQ(voice_slots[0].start_pending, 0);
    EXPECT_TRUE(voice_0_running());
    auto controls = values_of(writes_to_voice_0(starts), 0x00);
    EXPECT_EQ(std::count_if(controls.begin(), controls.end(), [](uint16_t v) { return (v & 0x03) == 0; }), 2)
        << "one start, written twice";
}

// ---------------------------------------------------------------- the sample swap at a loop end

// A sample asked to follow the playing one (voice_swap_at_loop_end): the
// next tick sets the running voice's end IRQ (voice control read, then
// written twice with 0x20 added); at the end the wavetable interrupt runs
// the note start's own sequence from the new sample's loop start (the voice
// stopped with 0x20 cleared, its frequency, volume and balance, rollover off,
// position, loop start, end, then the voice control twice, without 0x20).
// A new sample without a loop plays once from its start after a looping
// one; after one without a loop, or without data, the voice is parked on
// card address 0.
class SampleSwap : public PlayingCard {
protected:
    void SetUp() override
    {
        GusCard::SetUp();
        start({{"old", std::nullopt, 0, 64, 0, 32, builders::ramp(64, 1, 3)},
               {"new", std::nullopt, 0, 64, 4, 8, builders::ramp(40, 1, 3)},
               {"once", std::nullopt, 0, 64, 0, 0, builders::ramp(30, 0x80, 1)}});
    }

    void play(uint8_t sample)
    {
        const SampleInfo& s = module_->samples[sample];
        voice_play(0, s.handle, 0, s.length, s.loop_start, s.loop_end, s.flags);
        voice_set_volume(0, 64);
        voice_set_frequency(0, 44100);  // about a frame per output frame
        gf1_set_volume(0, 0);
        driver_tick();
    }

    void swap_to(uint8_t sample)
    {
        const SampleInfo& s = module_->samples[sample];
        voice_swap_at_loop_end(0, s.handle, s.length, s.loop_start, s.loop_end, s.flags);
    }

    static std::vector<uint16_t> controls_of_voice_0(const std::vector<PortAccess>& trace)
    {
        std::vector<RegisterWrite> writes;
        for (const RegisterWrite& w : register_writes(trace))
            if (w.voice == 0)
                writes.push_back(w);
        return values_of(writes, 0x00);
    }

    static uint32_t address(uint8_t high_register)
    {
        machine_test::select_voice(0);
        const uint32_t high = machine_test::read_register16(high_register);
        const uint32_t low = machine_test::read_register16(uint8_t(high_register + 1));
        return (high << 7) | ((low >> 9) & 0x7F);
    }
};

TEST_F(SampleSwap, TheNewLoopTakesOverAtTheEndOfThePlayingOne)
{
    play(0);
    swap_to(1);
    machine::set_interrupt_flag(false);
    EXPECT_EQ(controls_of_voice_0(trace_of(driver_tick)), (std::vector<uint16_t>{0x28, 0x28}));
    EXPECT_EQ(voice_slots[0].swap_pending, SWAP_ARMED);
    machine::set_interrupt_flag(true);
    EXPECT_LT(address(0x8A), gus_card_address[module_->samples[0].handle] + 64) << "the old loop plays on";

    const auto at_end = trace_of([] { machine::delay_us(10000); });
    EXPECT_EQ(controls_of_voice_0(at_end), (std::vector<uint16_t>{0x0B, 0x0B, 0x08, 0x08}));
    const uint32_t base = gus_card_address[module_->samples[1].handle];
    EXPECT_EQ(address(0x82), base + 8);
    EXPECT_EQ(address(0x84), base + 24);
    // The new sample's loop does not start at 0: the voice starts at the loop.
    std::vector<RegisterWrite> voice_0;
    for (const RegisterWrite& w : register_writes(at_end))
        if (w.voice == 0)
            voice_0.push_back(w);
    const std::vector<uint16_t> highs = values_of(voice_0, 0x0A), lows = values_of(voice_0, 0x0B);
    ASSERT_FALSE(highs.empty() || lows.empty());
    EXPECT_EQ((uint32_t(highs[0]) << 7) | ((lows[0] >> 9) & 0x7F), base + 8) << "the position the swap starts at";
    EXPECT_GE(address(0x8A), base + 8);
    EXPECT_LT(address(0x8A), base + 24);
    EXPECT_EQ(voice_slots[0].swap_pending, SWAP_NONE);
    EXPECT_TRUE(controls_of_voice_0(trace_of(driver_tick)).empty()) << "the swap is done once";
}

// After a looping sample the new one plays once from its start, to its end
// and into the guard bytes behind it.
TEST_F(SampleSwap, ASampleWithoutALoopPlaysOnceAfterALoopingOne)
{
    play(0);
    swap_to(2);
    driver_tick();
    machine::delay_us(10000);
    const uint32_t base = gus_card_address[module_->samples[2].handle];
    EXPECT_EQ(address(0x82), base);
    EXPECT_EQ(address(0x84), base + 30 + 2);
    EXPECT_GE(address(0x8A), base + 30) << "played to its end";
    EXPECT_EQ(machine_test::read_register8(0x80) & VOICE_LOOP, 0);
}

// After a sample without a loop, running or ended, the voice is parked on
// card address 0 (the new sample here is the same one-shot sample).
TEST_F(SampleSwap, ASampleWithoutALoopParksTheVoiceAfterOneWithoutALoop)
{
    for (const bool ended : {false, true}) {
        play(2);
        if (ended)
            machine::delay_us(10000);
        swap_to(2);
        driver_tick();
        machine::delay_us(10000);
        EXPECT_EQ(address(0x84), 1u) << (ended ? "ended" : "running");
        EXPECT_LE(address(0x8A), 1u) << (ended ? "ended" : "running");
        EXPECT_EQ(machine_test::read_register8(0x80) & VOICE_LOOP, 0);
    }
}

TEST_F(SampleSwap, AVoiceThatHasStoppedSwapsInTheTickAndANoteCancelsTheSwap)
{
    play(2);
    machine::delay_us(10000);  // the one-shot sample has ended
    swap_to(1);
    const auto tick = trace_of(driver_tick);
    EXPECT_EQ(controls_of_voice_0(tick), (std::vector<uint16_t>{0x03, 0x03, 0x08, 0x08}));
    EXPECT_EQ(address(0x82), gus_card_address[module_->samples[1].handle] + 8);

    play(0);
    swap_to(1);
    play(0);  // a new note after the request
    EXPECT_EQ(voice_slots[0].swap_pending, SWAP_NONE);
    machine::delay_us(10000);
    EXPECT_EQ(address(0x82), gus_card_address[module_->samples[0].handle]) << "the note's own loop";
}

}  // namespace
