// The card renders a span of frames by several paths (a frame at a time
// for short spans, segments between bounds and ramp steps, wide loops for
// long runs), chosen by the span's length and the voice's state. Whatever
// the spans, every frame must come out the same to the last bit, and the
// voice must end in the same state with the same flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/gf1_card.h"

using namespace machine;

namespace {

constexpr uint32_t MEMORY_END = CARD_MEMORY_MAX;

// A voice state to render, its addresses in whole samples of the voice's
// address form (16-bit voices: words within the bank).
struct SpanCase {
    const char* name;
    uint8_t control;
    uint8_t volume_control;
    uint16_t step;  // position step a frame, in 1/512 of a sample
    uint32_t begin, loop_start, loop_end;
    uint16_t begin_fraction;
    uint16_t volume;
    uint8_t ramp_rate, ramp_low, ramp_high;
    uint8_t balance;
};

constexpr uint8_t STOPPED = VC_STOPPED | VC_STOP;
constexpr uint8_t LOOP = VC_LOOP, BIDIR = VC_BIDIR, IRQ = VC_IRQ, BACK = VC_BACKWARD, WIDE = VC_16BIT;
constexpr uint8_t STILL = STOPPED;  // a ramp that does not run

const SpanCase CASES[] = {
    // name                               control            volume control      step  begin  loop  end   frac volume ramp         bal
    {"8-bit loop, a fifth of a sample",   LOOP,              STILL,              102,  1000,  900,  1400, 0,   0xF00, 0, 0, 0,      3},
    {"8-bit loop, 477/512",               LOOP,              STILL,              477,  2000,  2000, 2400, 77,  0xE80, 0, 0, 0,      0},
    {"8-bit loop, 478/512",               LOOP,              STILL,              478,  2000,  2000, 2400, 77,  0xE80, 0, 0, 0,      15},
    {"8-bit loop, two samples",           LOOP,              STILL,              1024, 3000,  3000, 4000, 300, 0xD00, 0, 0, 0,      7},
    {"8-bit loop, over two samples",      LOOP,              STILL,              1100, 3000,  3000, 4000, 0,   0xD00, 0, 0, 0,      8},
    {"8-bit short two-way loop",          LOOP | BIDIR | IRQ, STILL,             700,  5000,  5000, 5011, 0,   0xFFF, 0, 0, 0,      4},
    {"8-bit backwards loop",              LOOP | BACK,       STILL,              300,  6500,  6000, 6600, 5,   0xC00, 0, 0, 0,      11},
    {"8-bit one-shot that stops",         IRQ,               STILL,              512,  7000,  7000, 7900, 0,   0xF00, 0, 0, 0,      7},
    {"8-bit with rollover past its end",  IRQ,               STILL | RC_ROLLOVER, 600, 8000,  8000, 8300, 0,   0xF00, 0, 0, 0,      2},
    {"8-bit empty loop",                  LOOP,              STILL,              512,  9000,  9100, 9100, 0,   0xF00, 0, 0, 0,      7},
    {"16-bit loop",                       WIDE | LOOP,       STILL,              600,  0x8000, 0x8000, 0x8300, 0, 0xF00, 0, 0, 0,    5},
    {"16-bit backwards two-way loop",     WIDE | LOOP | BIDIR | BACK, STILL,     900,  0x9200, 0x9000, 0x9300, 0, 0xF00, 0, 0, 0,    9},
    {"stopped, holding its value",        STOPPED,           STILL,              512,  1234,  0,    0,    100, 0xF00, 0, 0, 0,      7},
    {"silent but moving",                 LOOP,              STILL,              512,  1000,  1000, 1100, 0,   0,     0, 0, 0,      7},
    {"fast ramp up over a moving voice",  LOOP,              0,                  400,  1000,  900,  1400, 0,   0x400, 0x05, 0x40, 0xE0, 7},
    {"fast ramp down, two-way loop",      LOOP,              BACK | LOOP | BIDIR | IRQ, 400, 1000, 900, 1400, 0, 0xF00, 0x3F, 0x10, 0xF0, 1},
    {"fast ramp over a backwards voice",  LOOP | BACK,       0,                  350,  1300,  900,  1400, 9,   0xF00, 0x03, 0x10, 0xF0, 12},
    {"fast ramp over a stopped voice",    STOPPED,           0,                  512,  1300,  0,    0,    0,   0x100, 0x02, 0x10, 0xF0, 7},
    {"fast ramp over a voice stepping far", LOOP,            0,                  1500, 1000,  900,  1400, 0,   0x300, 0x04, 0x10, 0xF0, 7},
    {"fast ramp onto a one-shot's end",   0,                 0,                  512,  7700,  7000, 7900, 0,   0x100, 0x08, 0x10, 0xF0, 7},
    {"period-8 ramp that loops",          LOOP,              LOOP | IRQ,         256,  1000,  900,  1400, 0,   0x800, 0x4A, 0x40, 0xC0, 13},
    {"period-64 ramp on a stopped voice", STOPPED,           0,                  512,  1300,  0,    0,    0,   0x000, 0x83, 0x00, 0xFF, 7},
    {"period-512 ramp down",              LOOP,              BACK,               333,  3000,  3000, 4000, 0,   0xFFF, 0xFF, 0x00, 0xFF, 6},
    {"ramp to where it stands",           LOOP,              0,                  512,  1000,  1000, 1100, 0,   0xC00, 0x3F, 0x00, 0xC0, 7},
    {"fast ramp over a 16-bit voice",     WIDE | LOOP,       0,                  700,  0x8000, 0x8000, 0x8300, 0, 0x200, 0x21, 0x20, 0xF0, 7},
    {"at the top of card memory, rolling over", 0,           STILL | RC_ROLLOVER, 490, MEMORY_END - 300, 0, MEMORY_END - 200, 0, 0xF00, 0, 0, 0, 7},
    {"near address 0, backwards, rolling over", BACK,        STILL | RC_ROLLOVER, 450, 200, 100, 400, 0, 0xF00, 0, 0, 0,        7},
};

Gf1Voice voice_of(const SpanCase& c)
{
    Gf1Voice voice;
    voice.control = c.control;
    voice.volume_control = c.volume_control;
    voice.frequency = uint16_t(c.step << 1);
    voice.position = ((c.begin << POSITION_FRACTION_BITS) | c.begin_fraction) & POSITION_MASK;
    voice.start_high = uint16_t(c.loop_start >> 7);
    voice.start_low = uint16_t((c.loop_start & 0x7F) << 9);
    voice.end_high = uint16_t(c.loop_end >> 7);
    voice.end_low = uint16_t((c.loop_end & 0x7F) << 9);
    voice.volume = c.volume;
    voice.ramp_rate = c.ramp_rate;
    voice.ramp_low = c.ramp_low;
    voice.ramp_high = c.ramp_high;
    voice.balance = c.balance;
    return voice;
}

constexpr uint32_t FRAMES = 5000;

// The card's state and mix after rendering FRAMES frames of the case's
// voice in spans of the given lengths, taken in turn.
struct Rendered {
    std::vector<float> mix;
    Gf1Voice voice;
    uint32_t wave_pending_voices = 0, ramp_pending_voices = 0;
};

Rendered render_in_spans(const SpanCase& c, const std::vector<uint32_t>& spans)
{
    Gf1Card card;
    card_power_up(card, true, 0x220, 1024, 0);
    card.reset = RESET_RUN | RESET_DAC;  // no interrupts: every span renders in full
    card.active_voices = CARD_VOICES_MAX;
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < 0x30000; ++i) {
        seed = seed * 1103515245 + 12345;
        card.memory[i] = uint8_t(seed >> 16);
    }
    for (uint32_t i = MEMORY_END - 0x400; i < MEMORY_END; ++i)
        card.memory[i] = uint8_t(i * 29);
    const uint8_t v = 3;  // behind idle voices
    card.voices[v] = voice_of(c);
    Rendered rendered;
    rendered.mix.assign(2 * FRAMES, 0.0f);
    uint32_t done = 0;
    for (size_t s = 0; done < FRAMES; ++s) {
        uint32_t span = std::min(spans[s % spans.size()], FRAMES - done);
        EXPECT_EQ(card_render(card, rendered.mix.data() + 2 * done, span), span);
        done += span;
    }
    rendered.voice = card.voices[v];
    rendered.wave_pending_voices = card.wave_pending_voices;
    rendered.ramp_pending_voices = card.ramp_pending_voices;
    return rendered;
}

// The first frame whose mix differs in any bit, or FRAMES.
uint32_t first_difference(const std::vector<float>& a, const std::vector<float>& b)
{
    for (uint32_t i = 0; i < 2 * FRAMES; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return i / 2;
    return FRAMES;
}

TEST(VoiceSpans, EveryFrameAndTheVoiceEndAsRenderedAFrameAtATime)
{
    const std::vector<std::vector<uint32_t>> span_patterns = {
        {1024},
        {2, 3, 5, 7},
        {8, 9, 15, 16, 17, 31, 33, 100, 1, 250},
        {7, 8, 1, 600, 3, 64, 65, 6},
    };
    for (const SpanCase& c : CASES) {
        Rendered single = render_in_spans(c, {1});
        bool sounds = false;
        for (float value : single.mix)
            sounds = sounds || value != 0.0f;
        EXPECT_EQ(sounds, c.volume != 0 || c.ramp_rate != 0) << c.name;
        for (const std::vector<uint32_t>& spans : span_patterns) {
            Rendered spanned = render_in_spans(c, spans);
            EXPECT_EQ(first_difference(spanned.mix, single.mix), FRAMES)
                << c.name << ", spans from " << spans.front();
            EXPECT_TRUE(spanned.voice == single.voice) << c.name << ", spans from " << spans.front();
            EXPECT_EQ(spanned.wave_pending_voices, single.wave_pending_voices) << c.name;
            EXPECT_EQ(spanned.ramp_pending_voices, single.ramp_pending_voices) << c.name;
        }
    }
}

}  // namespace
