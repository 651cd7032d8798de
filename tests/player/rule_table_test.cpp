// Every tracker rule alone: each case plays the same rows under one rule set
// with one field at 0 and again at 1, so a rule that does nothing, or the
// wrong thing, fails its own case. The names are the cases the player's code
// names beside each place that asks a rule.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <vector>

#include "driver/driver.h"
#include "player/periods.h"
#include "player/player.h"
#include "player/player_state.h"
#include "song.h"

namespace {

using Rule = uint8_t PlaybackRules::*;

// What a case looks at after every tick (voice 0 where a voice).
enum class Heard { FREQUENCY, VOLUME, STARTED, START, SWAP, ROW, POSITION, SPEED, TEMPO };

// One row of the table: which field to flip, the song to play and the value heard after each tick
// for either setting. play() and expected() both take the case and the setting, so they work from
// the same rules.
struct RuleCase {
    // A pointer to member, so one table can name any field of the record and rules_with can write
    // through it.
    Rule rule;
    const char* plays;
    // Supplies the other fields. Its own value of the tested field does not matter, as both runs
    // overwrite it.
    const PlaybackRules* base;
    Heard heard;
    uint8_t speed;
    std::vector<Cell> rows;  // pattern 0, channel 0 from row 0
    // One value for each tick, and its size is the number of ticks played in both runs. For
    // Heard::FREQUENCY these are periods, which expected() turns into frequencies.
    std::vector<int> with_0;
    std::vector<int> with_1;
    // Songs that need more: other samples, patterns or an order.
    void (*setup)(Song&) = nullptr;
    // One case asks for 255, so that pattern 254 exists and order entry 254 can be played as a
    // pattern when skip markers are off. Another asks for 1.
    uint16_t patterns = 2;
    // The D0F case raises it to 63, so that four slides of 15 (48, 33, 18, 3) fit without running
    // into 0.
    uint8_t sample_volume = 32;
};

const PlaybackRules* const PT = &PROTRACKER_RULES;
const PlaybackRules* const ST = &SCREAM_TRACKER_RULES;
// Plain volume slides act on tick 0 here. With this base the K04 case shows that combined slides
// follow their own field: at 1 they still wait for tick 1.
const PlaybackRules ST_FAST_SLIDES = [] {
    PlaybackRules rules = SCREAM_TRACKER_RULES;
    rules.volume_slides_wait_a_tick = 0;
    return rules;
}();

// The high digit of the parameter picks the command and the low one is its value: {EXT, 0xD2} is
// ED2 in the case names, and {S, 0xB1} is SB1.
constexpr uint8_t EXT = OP_PT_EXTENDED;
constexpr uint8_t S = OP_S3M_SPECIAL;

// Reads the player's state directly, so it has to be called after the tick and before play()
// clears the pending flags.
int heard(Heard what)
{
    const VoiceSlot& slot = voice_slots[0];
    switch (what) {
    case Heard::FREQUENCY: return int(slot.frequency);
    case Heard::VOLUME: return slot.volume;
    // Tells the ticks that start a note from those that let it run on. E93 at speed 4 starts at
    // ticks 0, 3 and 6 when the count runs on across rows, and at 0, 3, 4 and 7 when each row
    // counts anew.
    case Heard::STARTED: return slot.start_pending;
    // 0 is a real start, so a tick without one gives -1. Q02 after O10 is thus 0x1000, -1, 0, -1
    // when the retrigger goes back to the sample's beginning.
    case Heard::START: return slot.start_pending ? int(slot.start) : -1;
    case Heard::SWAP: return slot.swap_pending;
    // The row of the tick just played. With E60, E61, an empty row and E61, the second loop goes
    // from row 3 back to row 0 with the rule at 0, and to row 2, just behind the first loop, with
    // it at 1.
    case Heard::ROW: return pattern_row;
    // The index into the order, not the pattern number: order 0, 254, 1 gives position 1 if 254 is
    // played and position 2 if it is skipped.
    case Heard::POSITION: return song_position;
    case Heard::SPEED: return speed;
    case Heard::TEMPO: return tempo;
    }
    // Reached by no listed value; it gives the function a result on every path. Without a default
    // label, a compiler can warn about an enumerator that has no case.
    return -1;
}

PlaybackRules rules_with(const RuleCase& c, bool on)
{
    PlaybackRules rules = *c.base;
    // Written for both settings, so a base that already has the rule on still gets a run with it
    // off.
    rules.*c.rule = on ? 1 : 0;
    return rules;
}

// What the case expects; periods are heard as the frequency the voice gets.
std::vector<int> expected(const RuleCase& c, bool on)
{
    std::vector<int> values = on ? c.with_1 : c.with_0;
    // The other kinds are compared as the table has them; only periods need converting.
    if (c.heard != Heard::FREQUENCY)
        return values;
    // Asks the flipped rules, not the base, because the tested field may be this one: C-0 is then
    // 8000 through the narrow clamp at 0 and 27392 through the wide one at 1.
    const bool wide = rules_with(c, on).wide_period_range;
    for (int& v : values)
        v = int(hz(wide ? clamp_wide_output_period(uint16_t(v)) : clamp_output_period(uint16_t(v))));
    return values;
}

// Builds a new song for each run, so the two settings of a case start from the same point.
std::vector<int> play(const RuleCase& c, bool on)
{
    const PlaybackRules rules = rules_with(c, on);
    Song song(1, c.patterns, c.speed);
    song.rules(rules);
    song.samples({test_sample(8363, c.sample_volume)});
    for (size_t r = 0; r < c.rows.size(); ++r)
        song.at(0, uint16_t(r), 0, c.rows[r]);
    // Runs after the default sample and the rows are in place and before build(), so a case can
    // replace the samples or the order.
    if (c.setup)
        c.setup(song);
    start_player(song.build());
    std::vector<int> got;
    // with_0 sets the count for both settings, which relies on the test having checked that the
    // two lists are equally long.
    for (size_t t = 0; t < c.with_0.size(); ++t) {
        player_tick();
        got.push_back(heard(c.heard));
        // Nothing else in this loop takes the start or the swap from the slot. Left set, one note
        // would be heard as a new start on each tick after it.
        voice_slots[0].start_pending = 0;
        voice_slots[0].swap_pending = SWAP_NONE;
    }
    return got;
}

// Loop points are frames from the sample's beginning. In the O20 case, 0x2000 is 8192, which lies
// past the loop end of 5000; taking off the loop's 4000 frames gives 4192.
SampleInfo looped_sample(uint32_t length, uint32_t loop_start, uint32_t loop_end, uint8_t volume = 32)
{
    SampleInfo sample = test_sample(8363, volume, length);
    sample.flags = SMP_LOOP;
    sample.loop_start = loop_start;
    sample.loop_end = loop_end;
    return sample;
}

// clang-format off
const RuleCase RULE_CASES[] = {
    {&PlaybackRules::vblank_timing, "F40 sets speed 64 at tempo 125", PT, Heard::SPEED, 4,
     {{OP_PT_SET_SPEED, 0x40}}, {4, 4}, {64, 64}},
    {&PlaybackRules::delayed_break_skips_target_row, "D02 with EE1 lands on row 3", PT, Heard::ROW, 1,
     {{OP_PT_PATTERN_BREAK, 0x02, EXT, 0xE1}}, {0, 0, 2, 3}, {0, 0, 3, 4}},
    {&PlaybackRules::note_delay_holds_pitch, "a note with ED2 keeps the old pitch until tick 2", PT, Heard::FREQUENCY, 4,
     {with_note({}), {OP_NOTE, 60, EXT, 0xD2}}, {1712, 1712, 1712, 1712, 856, 856, 856, 856},
     {1712, 1712, 1712, 1712, 1712, 1712, 856, 856}},
    {&PlaybackRules::late_note_delay_carries_over, "an ED6 note at speed 4 sounds on the next row", PT, Heard::FREQUENCY, 4,
     {with_note({}), {OP_NOTE, 60, EXT, 0xD6}, {}}, {1712, 1712, 1712, 1712, 1712, 1712, 1712, 1712, 1712},
     {1712, 1712, 1712, 1712, 1712, 1712, 1712, 1712, 856}},
    {&PlaybackRules::retrigger_counts_in_row, "E93 at speed 4 restarts at ticks 0 and 3 of each row", PT, Heard::STARTED, 4,
     {with_note({EXT, 0x93}), {EXT, 0x93}}, {1, 0, 0, 1, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0, 0, 1}},
    {&PlaybackRules::vibrato_rests_on_first_tick, "a row of 4F8 after one keeps tick 0 at the note", PT, Heard::FREQUENCY, 2,
     {with_note({OP_PT_VIBRATO, 0xF8}), {OP_PT_VIBRATO, 0xF8}}, {1712, 1712, 1772, 1772}, {1712, 1712, 1712, 1772}},
    {&PlaybackRules::porta_target_kept_until_reached, "a bare note leaves 3xx the target it has", PT, Heard::FREQUENCY,
     2, {with_note({}), {OP_NOTE, 60, OP_PT_TONE_PORTA, 0x01}, {OP_NOTE, 48}, {OP_PT_TONE_PORTA, 0x10}},
     {1712, 1712, 1712, 1708, 1712, 1712, 1712, 1712}, {1712, 1712, 1712, 1708, 1712, 1712, 1712, 1648}},
    {&PlaybackRules::slides_stop_at_table_ends, "101 from B-3 stays at B-3", PT, Heard::FREQUENCY, 3,
     {with_note({OP_PT_PORTA_UP, 0x01}, 71)}, {453, 449, 445}, {453, 453, 453}},
    {&PlaybackRules::arpeggio_wraps_past_top, "001 on B-3 itself: the note past B-3 is silent", PT, Heard::VOLUME, 3,
     {with_note({OP_PT_ARPEGGIO, 0x10}, 71)}, {32, 32, 32}, {32, 0, 32}},
    {&PlaybackRules::sample_offset_moves_start, "901 then a bare note starts twice as far in", PT, Heard::START, 1,
     {with_note({OP_PT_SAMPLE_OFFSET, 0x01}), {OP_NOTE, 48}}, {256, 0}, {256, 512}},
    {&PlaybackRules::lone_sample_swaps_at_loop_end, "a lone sample number swaps at the loop end", PT, Heard::SWAP, 1,
     {with_note({}), {OP_INSTRUMENT, 0}}, {0, 0}, {0, 1}},
    {&PlaybackRules::volume_slides_wait_a_tick, "D04 waits for tick 1", ST, Heard::VOLUME, 4,
     {with_note({OP_S3M_VOLSLIDE, 0x04})}, {28, 24, 20, 16}, {32, 28, 24, 20}},
    {&PlaybackRules::combined_slides_wait_a_tick, "K04 with fast slides still waits for tick 1", &ST_FAST_SLIDES,
     Heard::VOLUME, 4, {with_note({OP_PT_VIBRATO, 0, OP_S3M_COMBINED_VOLSLIDE, 0x04})}, {28, 24, 20, 16},
     {32, 28, 24, 20}},
    {&PlaybackRules::shared_effect_memory, "I00 after D21 recalls 21", ST, Heard::VOLUME, 4,
     {with_note({OP_S3M_VOLSLIDE, 0x21}), {OP_S3M_TREMOR, 0}}, {32, 31, 30, 29, 29, 0, 29, 0},
     {32, 31, 30, 29, 29, 29, 29, 0}},
    {&PlaybackRules::wide_period_range, "C-0 plays at its own pitch", ST, Heard::FREQUENCY, 1,
     {with_note({}, 0)}, {8000}, {27392}},
    {&PlaybackRules::global_volume_scales, "V20 halves the volume", ST, Heard::VOLUME, 2,
     {with_note({}), {OP_S3M_GLOBAL_VOLUME, 0x20}}, {32, 32, 32, 32}, {32, 32, 16, 16}},
    {&PlaybackRules::retrigger_skips_first_tick, "Q03 in a row without a note waits for tick 1", ST, Heard::STARTED, 6,
     {with_note({}), {OP_S3M_RETRIG, 0x03}}, {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0},
     {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {&PlaybackRules::note_cut_stops_note, "EC1, then a note-less C20 sounds again", PT, Heard::VOLUME, 2,
     {with_note({EXT, 0xC1}), {OP_PT_SET_VOLUME, 0x20}}, {32, 0, 32, 32}, {32, 0, 0, 0}},
    {&PlaybackRules::slides_follow_arpeggio, "F02 after J04 slides from E", ST, Heard::FREQUENCY, 3,
     {with_note({OP_PT_ARPEGGIO, 0x04}), {OP_S3M_PORTA_UP, 0x02}}, {1712, 1712, 1356, 1712, 1704, 1696},
     {1712, 1712, 1356, 1356, 1348, 1340}},
    {&PlaybackRules::offset_wraps_into_loop, "O20 into a loop of 1000..5000 starts at 4192", ST, Heard::START, 1,
     {with_note({OP_PT_SAMPLE_OFFSET, 0x20})}, {8192}, {4192},
     [](Song& s) { s.samples({looped_sample(20000, 1000, 5000)}); }},
    {&PlaybackRules::tone_porta_keeps_sample, "GFF with an octave-higher sample keeps sample 0's pitch", ST,
     Heard::FREQUENCY, 3, {with_note({}), with_note({OP_PT_TONE_PORTA, 0xFF}, 60, 1)},
     {1712, 1712, 1712, 1712, 692, 428}, {1712, 1712, 1712, 1712, 856, 856},
     [](Song& s) { s.samples({test_sample(8363, 32), test_sample(16726, 50)}); }},
    {&PlaybackRules::first_pattern_delay_wins, "SE1 then SE2 in one row", ST, Heard::ROW, 1,
     {{S, 0xE1, S, 0xE2}}, {0, 0, 0, 1}, {0, 0, 1, 2}},
    {&PlaybackRules::loop_counts_every_pass, "SB1 with SE1 counts on both passes", ST, Heard::ROW, 1,
     {{S, 0xB0}, {S, 0xB1, S, 0xE1}}, {0, 1, 1, 0, 1, 1, 2}, {0, 1, 1, 2, 3, 4, 5}},
    {&PlaybackRules::tempo_waits_a_tick, "F40 times from the tick after", PT, Heard::TEMPO, 3,
     {{OP_PT_SET_SPEED, 0x40}}, {64, 64, 64}, {125, 64, 64}},
    {&PlaybackRules::speed_resets_tempo, "F40 sets the speed back to 6", PT, Heard::SPEED, 4,
     {{OP_PT_SET_SPEED, 0x40}}, {4, 4}, {6, 6}},
    {&PlaybackRules::notes_take_channel_finetune, "E58, then a bare note takes finetune -8", PT, Heard::FREQUENCY, 1,
     {with_note({}), {EXT, 0x58}, {OP_NOTE, 48}}, {1712, 1813, 1712},
     {1712, 1712, int(note_period(48, 0, 7895))}},
    {&PlaybackRules::every_command_feeds_memory, "D00 after H82 slides down by 2", ST, Heard::VOLUME, 4,
     {with_note({OP_PT_VIBRATO, 0x82}), {OP_S3M_VOLSLIDE, 0}}, {32, 32, 32, 32, 32, 32, 32, 32},
     {32, 32, 32, 32, 32, 30, 28, 26}},
    {&PlaybackRules::volume_slide_low_nibble_first, "D23 slides down by 3", ST, Heard::VOLUME, 4,
     {with_note({OP_S3M_VOLSLIDE, 0x23})}, {32, 32, 32, 32}, {32, 29, 26, 23}},
    {&PlaybackRules::slides_by_15_act_on_first_tick, "D0F acts on tick 0", ST, Heard::VOLUME, 4,
     {with_note({OP_S3M_VOLSLIDE, 0x0F})}, {63, 48, 33, 18}, {48, 33, 18, 3}, nullptr, 2, 63},
    {&PlaybackRules::bare_note_takes_last_offset, "O10, then a bare note starts there", ST, Heard::START, 1,
     {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), {OP_NOTE, 48}}, {0x1000, 0}, {0x1000, 0x1000}},
    {&PlaybackRules::retrigger_starts_at_sample_start, "Q02 after O10 restarts at 0", ST, Heard::START, 4,
     {with_note({OP_PT_SAMPLE_OFFSET, 0x10, OP_S3M_RETRIG, 0x02})}, {0x1000, -1, 0x1000, -1},
     {0x1000, -1, 0, -1}},
    {&PlaybackRules::zero_pattern_delay_ignored, "SE0 then SE1 in one row", ST, Heard::ROW, 1,
     {{S, 0xE0, S, 0xE1}}, {0, 1, 2}, {0, 0, 1}},
    {&PlaybackRules::note_periods_stop_at_lowest_pitch, "C-0 of a 2000 Hz sample plays at 32767", ST, Heard::FREQUENCY, 1,
     {with_note({}, 0)}, {int(uint16_t(note_period_wide(0, 0, 2000)))}, {32767},
     [](Song& s) { s.samples({test_sample(2000, 32)}); }},
    {&PlaybackRules::amiga_period_limits, "C-0 is held at C-1", ST, Heard::FREQUENCY, 1,
     {with_note({}, 0)}, {27392}, {3424}},
    {&PlaybackRules::tone_porta_from_base_after_arpeggio, "G after J04 slides from C", ST, Heard::FREQUENCY, 3,
     {with_note({OP_PT_ARPEGGIO, 0x04}), {OP_NOTE, 60, OP_PT_TONE_PORTA, 0x02}},
     {1712, 1712, 1356, 1356, 1348, 1340}, {1712, 1712, 1356, 1712, 1704, 1696}},
    {&PlaybackRules::tone_porta_ignores_empty_sample, "G with an empty slot keeps the volume", ST, Heard::VOLUME, 2,
     {with_note({}), with_note({OP_PT_TONE_PORTA, 0x10}, 60, 1)}, {32, 32, 0, 0}, {32, 32, 32, 32},
     [](Song& s) { s.samples({test_sample(8363, 32), test_sample(8363, 0, 0)}); }},
    {&PlaybackRules::breaks_past_end_wrap, "B05 behind the last position goes on at the first", ST, Heard::POSITION, 1,
     {{OP_PT_POSITION_JUMP, 0x05}}, {0, 5, 5}, {0, 0, 0}, [](Song& s) { s.order({0}); }, 1},
    {&PlaybackRules::skip_marker_positions, "order 0, 254, 1 with 255 patterns", PT, Heard::POSITION, 1,
     {{OP_PT_PATTERN_BREAK, 0}}, {0, 1, 1}, {0, 2, 2}, [](Song& s) { s.order({0, POSITION_SKIP, 1}); }, 255},
    {&PlaybackRules::pattern_loop_shared, "E60, E61, -, E61: the second loop from row 2", PT, Heard::ROW, 1,
     {{EXT, 0x60}, {EXT, 0x61}, {}, {EXT, 0x61}}, {0, 1, 0, 1, 2, 3, 0, 1, 2, 3}, {0, 1, 0, 1, 2, 3, 2, 3, 4, 5}},
    {&PlaybackRules::loop_jump_cancels_break, "E61 and D00 in one row: the loop first", PT, Heard::ROW, 1,
     {{}, {EXT, 0x61, OP_PT_PATTERN_BREAK, 0}}, {0, 1, 0, 1, 2, 3}, {0, 1, 0, 1, 0, 1}},
};
// clang-format on

TEST(RuleTable, EachRuleAloneChangesWhatItsCasePlays)
{
    for (const RuleCase& c : RULE_CASES) {
        // ASSERT, unlike the EXPECTs below, ends the test: with lists of unequal length play()
        // would run the wrong number of ticks for with_1.
        ASSERT_EQ(c.with_0.size(), c.with_1.size()) << c.plays;
        // Compares the lists as written, before periods become frequencies. Equal lists would let
        // a rule without any effect pass.
        EXPECT_NE(c.with_0, c.with_1) << c.plays << ": a case must tell the rule's two ways apart";
        EXPECT_EQ(play(c, false), expected(c, false)) << c.plays << ", rule at 0";
        // Both settings are checked, so a failure at only one of them tells whether the old
        // behaviour or the rule itself has changed.
        EXPECT_EQ(play(c, true), expected(c, true)) << c.plays << ", rule at 1";
    }
}

// Every field of the record is a one-byte rule, so its size counts them:
// a field added without a case here fails.
TEST(RuleTable, EveryFieldHasACase)
{
    // Byte offsets of the fields that have a case; two cases for one field leave a single entry.
    std::set<size_t> fields;
    // A pointer to member cannot be turned into an offset by itself, so it is applied to this
    // object and the distance from its first byte is taken.
    const PlaybackRules rules{};
    for (const RuleCase& c : RULE_CASES)
        fields.insert(size_t(&(rules.*c.rule) - reinterpret_cast<const uint8_t*>(&rules)));
    // Works only while the record has nothing but one-byte fields; a wider field would raise the
    // size by more than the one offset its case adds.
    EXPECT_EQ(fields.size(), sizeof(PlaybackRules));
    // Together with the check above this rules out duplicates: as many cases as distinct fields
    // means that no field is tested twice.
    EXPECT_EQ(std::size(RULE_CASES), sizeof(PlaybackRules)) << "one case for each rule";
}

}  // namespace
