// Interrupt vectors, 8259 masks, the dispatch, voice interrupts and timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include <unistd.h>

#include "dos/dos.h"
#include "gf1/platform/platform.h"
#include "gf1_fixture.h"

namespace gf1_test {
namespace {

using machine::PortAccess;

std::array<DosVector, 256> all_vectors()
{
    std::array<DosVector, 256> v;
    for (int i = 0; i < 256; ++i)
        v[i] = dos_get_vector(uint8_t(i));
    return v;
}

// Compares segment as well as entry, and lists the numbers in ascending order, so expected lists
// must be ascending too.
std::vector<int> changed_vectors(const std::array<DosVector, 256>& before)
{
    std::vector<int> changed;
    for (int i = 0; i < 256; ++i) {
        DosVector now = dos_get_vector(uint8_t(i));
        if (now.entry != before[i].entry || now.segment != before[i].segment)
            changed.push_back(i);
    }
    return changed;
}

TEST_F(CardTest, HandlersGoOnTheVectorsOfTheirLinesAndComeBack)
{
    struct Case {
        uint16_t irq1, irq2;
        std::vector<int> vectors;
    } cases[] = {
        {11, 11, {0x73}}, {5, 7, {0x0D, 0x0F}}, {11, 0, {0x73}}, {0, 0, {}}, {15, 3, {0x0B, 0x77}},
    };
    for (const Case& c : cases) {
        auto before = all_vectors();
        gf1_install_handlers(c.irq1, c.irq2);
        EXPECT_EQ(changed_vectors(before), c.vectors) << c.irq1 << "," << c.irq2;
        if (c.irq1 != 0) {
            EXPECT_EQ(dos_get_vector(gf1_irq_vector(c.irq1)).entry, &gf1_irq1_entry);
        }
        // When both interrupts share a line there is one vector, and it holds the first entry, so
        // the second is checked only on a line of its own.
        if (c.irq2 != 0 && c.irq2 != c.irq1) {
            EXPECT_EQ(dos_get_vector(gf1_irq_vector(c.irq2)).entry, &gf1_irq2_entry);
        }
        gf1_restore_handlers(c.irq1, c.irq2);
        EXPECT_TRUE(changed_vectors(before).empty()) << c.irq1 << "," << c.irq2;
    }
}

TEST_F(CardTest, EnablingUnmasksTheLinesAndTheCascadeForTheSecondController)
{
    struct Case {
        uint16_t irq1, irq2;
        uint8_t first_mask, second_mask;  // the bits cleared
        std::vector<PortAccess> eois;
    } cases[] = {
        {11, 11, 0x04, 0x08, {out8(0xA0, 0x63), out8(0x20, 0x62)}},
        {5, 7, 0xA0, 0x00, {out8(0x20, 0x65), out8(0x20, 0x67)}},
        {12, 0, 0x04, 0x10, {out8(0xA0, 0x64), out8(0x20, 0x62)}},
        {0, 0, 0x00, 0x00, {}},
    };
    for (const Case& c : cases) {
        use_card(card_config());
        // With every line masked beforehand, the bits found clear afterwards are exactly those the
        // call cleared.
        machine::port_out8(0x21, 0xFF);
        machine::port_out8(0xA1, 0xFF);
        auto trace = trace_of([&] { gf1_enable_irqs(c.irq1, c.irq2); });
        EXPECT_EQ(machine::port_in8(0x21), uint8_t(0xFF & ~c.first_mask)) << c.irq1 << "," << c.irq2;
        EXPECT_EQ(machine::port_in8(0xA1), uint8_t(0xFF & ~c.second_mask)) << c.irq1 << "," << c.irq2;
        // The trace also holds the mask accesses at 0x21 and 0xA1, which are dropped here.
        auto eois = only_ports(writes_only(trace), [](uint16_t p) { return p == 0x20 || p == 0xA0; });
        EXPECT_EQ(eois, c.eois) << c.irq1 << "," << c.irq2;
    }
}

TEST_F(CardTest, DisablingMasksTheLinesButNeverTheCascade)
{
    machine::port_out8(0x21, 0x00);
    machine::port_out8(0xA1, 0x00);
    gf1_disable_irqs(11, 2);
    EXPECT_EQ(machine::port_in8(0x21), 0x00);
    EXPECT_EQ(machine::port_in8(0xA1), 0x08);
    gf1_disable_irqs(5, 0);
    EXPECT_EQ(machine::port_in8(0x21), 0x20);
    auto trace = trace_of([] { gf1_disable_irqs(0, 0); });
    EXPECT_TRUE(trace.empty());
}

// The count goes in as 256 - count, since the timer counts up to its overflow: 83 gives 173, or
// 0xAD, and 0 wraps to 0x00. Both timers share the enable register 0x45 and the run bits, so
// starting timer 2 adds 0x08 to timer 1's 0x04, and stopping timer 1 leaves 0x08 and run bit 0x02,
// written with 0x80.
TEST_F(CardTest, TimerStartAndStopWriteCountEnableAndRunBits)
{
    auto start = trace_of([] { gf1_timer_start(1, 83); });
    EXPECT_EQ(writes_only(start),
              (std::vector<PortAccess>{out8(BASE + 0x103, 0x46), out8(BASE + 0x105, 0xAD),
                                       out8(BASE + 0x103, 0x45), out8(BASE + 0x105, 0x04),
                                       out8(BASE + 0x008, 4), out8(BASE + 0x009, 0x01)}));
    auto second = register_writes(trace_of([] { gf1_timer_start(2, 0); }));
    EXPECT_EQ(values_of(second, 0x47), std::vector<uint16_t>{0x00});
    EXPECT_EQ(values_of(second, 0x45), std::vector<uint16_t>{0x0C});

    auto stop = trace_of([] { gf1_timer_stop(1); });
    EXPECT_EQ(writes_only(stop),
              (std::vector<PortAccess>{out8(BASE + 0x103, 0x45), out8(BASE + 0x105, 0x08),
                                       out8(BASE + 0x008, 4), out8(BASE + 0x009, 0x82)}));
    gf1_timer_stop(7);  // any timer but 1 is timer 2
    EXPECT_EQ(gf1_timer_control, 0);
    EXPECT_EQ(gf1_timer_start_bits, 0);
}

// Shared by several tests, each of which sets it to zero before starting a timer.
int timer_calls;
void count_timer_call()
{
    ++timer_calls;
}

// One count lasts 80 us, so 83 gives a period of 6640 us and about 301 calls in two seconds. One
// call either way is allowed for where the span begins and ends.
TEST_F(OpenCardTest, Timer1CallbackRunsAtTheProgrammedRate)
{
    for (uint8_t count : {83, 40, 255}) {
        timer_calls = 0;
        gf1_set_timer1_callback(count_timer_call);
        gf1_timer_start(1, count);
        constexpr uint32_t SPAN_US = 2000000;
        machine::delay_us(SPAN_US);
        gf1_timer_stop(1);
        int expected = int(SPAN_US / (count * 80u));
        EXPECT_GE(timer_calls, expected - 1) << int(count);
        EXPECT_LE(timer_calls, expected + 1) << int(count);
        timer_calls = 0;
        // The longest period here is 255 * 80 = 20400 us, so a timer still running would call at
        // least four times in this wait.
        machine::delay_us(100000);
        EXPECT_EQ(timer_calls, 0) << "after stop, count " << int(count);
    }
}

// A count of 10 expires each 800 us, and the extra 400 us ends the trace midway between the third
// and fourth expiry. Each service writes 0 and then 4 to register 0x45, which drops the pending
// interrupt and arms the timer again. The second controller gets its end of interrupt before the
// first.
TEST_F(OpenCardTest, EachTimerInterruptAcknowledgesTheTimerAndTheControllers)
{
    gf1_set_timer1_callback(count_timer_call);
    timer_calls = 0;
    gf1_timer_start(1, 10);
    auto trace = trace_of([] { machine::delay_us(800 * 3 + 400); });
    gf1_timer_stop(1);
    EXPECT_EQ(timer_calls, 3);
    auto writes = register_writes(trace);
    EXPECT_EQ(values_of(writes, 0x45), (std::vector<uint16_t>{0, 4, 0, 4, 0, 4}));
    auto eois = only_ports(writes_only(trace), [](uint16_t p) { return p == 0x20 || p == 0xA0; });
    EXPECT_EQ(eois, (std::vector<PortAccess>{out8(0xA0, 0x63), out8(0x20, 0x20), out8(0xA0, 0x63),
                                             out8(0x20, 0x20), out8(0xA0, 0x63), out8(0x20, 0x20)}));
}

// Each timer has its own expired flag; stopping a timer clears the flags.
TEST_F(OpenCardTest, ExpiredFlagsTellTheTimersApart)
{
    // Each wait is longer than one period, 10 * 80 = 800 us for timer 1 and 3 * 320 = 960 us for
    // timer 2. Interrupts are on, so the flag has to outlast the interrupt service and go only
    // with the stop.
    struct { uint8_t timer, count, flag; uint32_t wait_us; } cases[] = {
        {1, 10, 0x40, 1000}, {2, 3, 0x20, 1200}};
    for (auto c : cases) {
        uint8_t other = c.timer == 1 ? 2 : 1;
        EXPECT_EQ(gf1_timer_expired(c.timer), 0) << int(c.timer);
        gf1_timer_start(c.timer, c.count);
        machine::delay_us(c.wait_us);
        EXPECT_EQ(gf1_timer_expired(c.timer), c.flag) << int(c.timer);
        EXPECT_EQ(gf1_timer_expired(other), 0) << int(c.timer);
        gf1_timer_stop(c.timer);
        EXPECT_EQ(gf1_timer_expired(c.timer), 0) << int(c.timer);
    }
}

std::vector<uint8_t> ramp_voices;
void record_ramp(uint8_t voice)
{
    ramp_voices.push_back(voice);
}

std::vector<uint8_t> wave_voices;
void record_wave(uint8_t voice)
{
    wave_voices.push_back(voice);
}

// Both ramps start from 3000, far above 0x100, so the two volume checks prove that voice 4 also
// finished its ramp. Its absence from the list then comes from the missing RAMP_IRQ and not from a
// ramp still under way.
TEST_F(OpenCardTest, RampWithInterruptCallsTheRampCallbackOnceForItsVoice)
{
    ramp_voices.clear();
    gf1_set_ramp_callback(record_ramp);
    gf1_set_volume(3, 3000);
    gf1_set_volume(4, 3000);
    gf1_ramp_to_linear_volume(3, 0, 63, RAMP_IRQ);
    gf1_ramp_to_linear_volume(4, 0, 63, 0);  // no interrupt wanted
    machine::delay_us(50000);
    EXPECT_EQ(ramp_voices, std::vector<uint8_t>{3});
    EXPECT_LT(gf1_read_volume(3), 0x100);
    EXPECT_LT(gf1_read_volume(4), 0x100);
}

// At 44100 Hz with 14 voices a voice moves one sample per frame, so the 0x80 samples last about
// 2.9 ms and the 20 ms wait covers several passes. Voice 1 must report its end exactly once, and
// the looping voice 2 at least twice.
TEST_F(OpenCardTest, WavetableInterruptStopsAVoiceThatDoesNotLoop)
{
    wave_voices.clear();
    gf1_set_wave_callback(record_wave);
    for (uint32_t a = 0x1000; a < 0x1100; ++a)
        machine::card_memory()[a] = 0x40;
    gf1_set_voice_frequency(1, 44100);
    gf1_set_voice_frequency(2, 44100);
    gf1_start_voice(1, 0x1000, 0x1000, 0x1080, VOICE_IRQ);
    gf1_start_voice(2, 0x1000, 0x1000, 0x1080, VOICE_IRQ | VOICE_LOOP);
    // Rollover lets a voice run on past its end: the service leaves it running.
    gf1_set_voice_frequency(3, 44100);
    gf1_start_voice(3, 0x1000, 0x1000, 0x1080, VOICE_IRQ | VOICE_ROLLOVER);
    machine::delay_us(20000);
    ASSERT_FALSE(wave_voices.empty());
    EXPECT_EQ(std::count(wave_voices.begin(), wave_voices.end(), 1), 1);
    EXPECT_GE(std::count(wave_voices.begin(), wave_voices.end(), 2), 2);
    EXPECT_GE(std::count(wave_voices.begin(), wave_voices.end(), 3), 1);

    // Selecting a voice and reading its register are two steps on shared card state. An interrupt
    // between them could select another voice, so interrupts stay off for all three reads.
    PlatformInterruptsOff off;
    gf1_select_voice(1);
    EXPECT_NE(gf1_read8(0x80) & GF1_VC_STOPPED, 0);
    gf1_select_voice(2);
    EXPECT_EQ(gf1_read8(0x80) & GF1_VC_STOPPED, 0);
    gf1_select_voice(3);
    EXPECT_EQ(gf1_read8(0x80) & GF1_VC_STOPPED, 0);
}

// What the voice dispatch did in each interrupt service: the voices its
// callback got, and the values register 0x8F read (taken from the trace,
// which the service-done callback cuts at each service's end).
struct ServiceCall {
    // Holds repeats too, in call order, so a voice handed on twice in one service shows up.
    std::vector<uint8_t> handed_on;
    std::vector<uint8_t> sources;
};
std::vector<ServiceCall> service_calls;
ServiceCall current_call;
// Index into the machine's trace where the current service's part begins.
size_t call_trace_start;
uint32_t callback_delay_us;

// Follows the register selected at BASE + 0x103 and keeps what is read at BASE + 0x105 while 0x8F
// is selected. The selection is unknown at the start of the range, so the range must include the
// write that selects 0x8F, or the reads after it are missed.
std::vector<uint8_t> irq_sources_read(size_t from, size_t to)
{
    const std::vector<PortAccess>& trace = machine::trace();
    std::vector<uint8_t> values;
    uint8_t selected = 0;
    for (size_t i = from; i < to; ++i) {
        const PortAccess& a = trace[i];
        if (a.write && a.port == BASE + 0x103)
            selected = uint8_t(a.value);
        else if (!a.write && a.port == BASE + 0x105 && selected == 0x8F)
            values.push_back(uint8_t(a.value));
    }
    return values;
}

// Runs as the service-done callback, so all trace entries since the last cut belong to the service
// now ending. The next part starts here, whether or not this one is kept.
void end_of_service()
{
    size_t end = machine::trace().size();
    current_call.sources = irq_sources_read(call_trace_start, end);
    call_trace_start = end;
    // A service that never read 0x8F did no voice dispatch and is left out, so sources is never
    // empty in a stored call.
    if (!current_call.sources.empty())
        service_calls.push_back(current_call);
    current_call = ServiceCall{};
}

// A slow callback: its voice, and the others, raise their interrupt again
// while it runs, so the dispatch loop sees them reported a second time.
// Interrupts that come faster than they are served would never let the
// main line on, so once the recording time is over it stops its voice.
uint64_t recording_ends_ns;
// Serves as ramp and wavetable callback alike, which is why it stops both the voice and its volume
// once time is up. The delay is made only the first time a voice comes in a service; a repeat is
// recorded and returns at once.
void hand_on(uint8_t voice)
{
    const std::vector<uint8_t>& seen = current_call.handed_on;
    // Looked up before the push below, which would otherwise make every voice look like a repeat.
    bool again = std::find(seen.begin(), seen.end(), voice) != seen.end();
    current_call.handed_on.push_back(voice);
    if (machine::now_ns() >= recording_ends_ns) {
        gf1_stop_voice(voice);
        gf1_stop_volume(voice);
    } else if (!again) {
        machine::delay_us(callback_delay_us);
    }
}

// Call this before starting the voices, so that their first interrupt is recorded. Recording time
// is 2 ms of machine time, so a caller with looping voices has to wait longer than that for
// hand_on to stop them. The trace index goes back to 0 along with the new trace.
void record_services(uint32_t callback_us)
{
    constexpr uint64_t RECORDING_NS = 2000000;
    service_calls.clear();
    current_call = ServiceCall{};
    callback_delay_us = callback_us;
    recording_ends_ns = machine::now_ns() + RECORDING_NS;
    gf1_set_service_done_callback(end_of_service);
    machine::trace_start();
    call_trace_start = 0;
}

// The recorded calls stay in service_calls for the checks that follow.
void stop_recording()
{
    machine::trace_stop();
    gf1_set_service_done_callback(nullptr);
}

// The voices reported with the cause's bit clear, each once, in order.
std::vector<uint8_t> distinct_voices(const std::vector<uint8_t>& sources, uint8_t not_pending_bit)
{
    std::vector<uint8_t> voices;
    // A clear bit means pending, and the low five bits are the voice. With 0x40 as the bit, the
    // values 0x82, 0x85, 0x82, 0xC5 give voices 2 and 5: the third is a repeat and the last has
    // the bit set.
    for (uint8_t value : sources)
        if ((value & not_pending_bit) == 0 && std::find(voices.begin(), voices.end(), value & 0x1F) == voices.end())
            voices.push_back(value & 0x1F);
    return voices;
}

// Nothing pending is 0xC0 in the value, whatever the voice bits hold: a read
// of 0xC3 (after voice 3 was reported) ends the loop at once. A dispatch
// that took only 0xC0 itself for "nothing" would read 0xC3 for ever, so the
// service first runs in a child process that a time limit ends.
void ramp_voice_3_down()
{
    gf1_set_ramp_callback(hand_on);
    gf1_set_volume(3, 3000);
    record_services(0);
    gf1_ramp_volume(3, 3000, 0, 63, RAMP_IRQ);
    machine::delay_us(5000);
    stop_recording();
}

using VoiceLoopDeathTest = OpenCardTest;

// The alarm kills a child that hangs, which is not an exit with code 0, so the expectation fails
// instead of the test run stopping for ever.
TEST_F(VoiceLoopDeathTest, RegisterSourceWithBothBitsSetEndsTheVoiceLoop)
{
    constexpr unsigned TIME_LIMIT_S = 10;
    EXPECT_EXIT((alarm(TIME_LIMIT_S), ramp_voice_3_down(), std::exit(0)), testing::ExitedWithCode(0), "")
        << "the voice loop did not end";
    // If the child hung, the same call in this process would hang as well, with no time limit on
    // it.
    if (HasFailure())
        return;
    // What the child recorded is lost with its process, so the run is repeated here to fill
    // service_calls.
    ramp_voice_3_down();
    ASSERT_EQ(service_calls.size(), 1u);
    // 0x83 has 0x40 clear, a ramp interrupt for voice 3, and the second read has both bits set and
    // ends the loop.
    EXPECT_EQ(service_calls[0].sources, (std::vector<uint8_t>{0x80 | 3, 0xC3}));
    EXPECT_EQ(service_calls[0].handed_on, std::vector<uint8_t>{3});
}

// Several voices pending at once, each reported again while a slow callback
// runs: every voice is handed on once per service call, however often
// register 0x8F reports it in that call.
TEST_F(OpenCardTest, EachPendingVoiceIsHandedOnOncePerServiceCall)
{
    // The callback's delay has to outlast a voice's period for the voice to be reported again. The
    // wavetable loop is 8 samples at 44100 Hz, about 181 us, against a delay of 400 us.
    struct Case {
        const char* name;
        uint8_t not_pending_bit;
        uint32_t callback_us;
        void (*start)(uint8_t voice);
        Gf1VoiceCallback (*set_callback)(Gf1VoiceCallback);
    } cases[] = {
        {"ramp", 0x40, 40,
         [](uint8_t v) { gf1_ramp_volume(v, 0x400, 0x410, 63, RAMP_LOOP | RAMP_IRQ); }, gf1_set_ramp_callback},
        {"wavetable", 0x80, 400,
         [](uint8_t v) {
             gf1_set_voice_frequency(v, 44100);
             gf1_start_voice(v, 0x1000, 0x1000, 0x1008, VOICE_LOOP | VOICE_IRQ);
         },
         gf1_set_wave_callback},
    };
    for (const Case& c : cases) {
        open_card(card_config());
        c.set_callback(hand_on);
        record_services(c.callback_us);
        for (uint8_t v : {2, 5, 9})
            c.start(v);
        // Longer than the 2 ms of recording, so hand_on gets to stop the voices before the trace
        // ends.
        machine::delay_us(3000);
        stop_recording();
        c.set_callback(nullptr);

        ASSERT_FALSE(service_calls.empty()) << c.name;
        bool repeated = false;
        std::vector<uint8_t> voices_seen;
        for (const ServiceCall& call : service_calls) {
            // Comparing the whole lists checks three things at once: no voice is missed, none is
            // handed on twice, and the order is that of the first reports.
            std::vector<uint8_t> reported = distinct_voices(call.sources, c.not_pending_bit);
            EXPECT_EQ(call.handed_on, reported) << c.name;
            EXPECT_EQ(call.sources.back() & 0xC0, 0xC0) << c.name;
            // Besides one value per distinct voice there is the closing value with nothing
            // pending, so anything beyond that is a repeat. Six values for voices 2, 5 and 9 give
            // 6 > 3 + 1.
            repeated = repeated || call.sources.size() > reported.size() + 1;
            for (uint8_t v : call.handed_on)
                if (std::find(voices_seen.begin(), voices_seen.end(), v) == voices_seen.end())
                    voices_seen.push_back(v);
        }
        // Without a repeat the once-per-call check above would pass without having been put to the
        // test.
        EXPECT_TRUE(repeated) << c.name << ": no voice was reported twice in one call";
        // Voices were collected in the order they first came up, which depends on timing, so they
        // are sorted before the comparison.
        std::sort(voices_seen.begin(), voices_seen.end());
        EXPECT_EQ(voices_seen, (std::vector<uint8_t>{2, 5, 9})) << c.name;
        gf1_close();
    }
}

TEST_F(OpenCardTest, ServiceDoneCallbackEndsEveryInterrupt)
{
    // Static, because the callback is a plain function pointer and its lambda can capture nothing.
    static int done_calls;
    done_calls = 0;
    gf1_set_service_done_callback([] { ++done_calls; });
    gf1_set_timer1_callback(count_timer_call);
    timer_calls = 0;
    gf1_timer_start(1, 10);
    // Four periods of 800 us and half of a fifth, so exactly four interrupts are served, each
    // followed by one service-done call.
    machine::delay_us(800 * 4 + 400);
    gf1_timer_stop(1);
    gf1_set_service_done_callback(nullptr);
    EXPECT_EQ(done_calls, timer_calls);
    EXPECT_EQ(timer_calls, 4);
}

// Null is stored as gf1_empty_callback, which the next setter then returns. The first check needs
// timer 2's callback to be unset on entry, and OpenCardTest::TearDown does not reset that one, so
// a test that sets it has to clear it itself.
TEST(Callbacks, SettersReturnThePreviousCallbackAndNullMeansNone)
{
    Gf1Callback first = gf1_set_timer2_callback(count_timer_call);
    EXPECT_EQ(first, static_cast<Gf1Callback>(gf1_empty_callback));
    EXPECT_EQ(gf1_set_timer2_callback(nullptr), &count_timer_call);
    EXPECT_EQ(gf1_set_timer2_callback(nullptr), static_cast<Gf1Callback>(gf1_empty_callback));
}

}  // namespace
}  // namespace gf1_test
