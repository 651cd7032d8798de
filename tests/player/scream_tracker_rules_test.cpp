// Scream Tracker 3.2's own ways, each checked under its rule against what the
// same rows do without it: slide ticks, the shared parameter memory, the
// wide period range, global volume, retrigger, slides after an arpeggio,
// sample offsets, tone portamento to another sample, delayed rows, the
// volume slide's nibbles, the Amiga limits and breaks behind the last
// position.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "player/periods.h"
#include "player/player.h"
#include "player/player_state.h"
#include "song.h"

namespace {

// Tables that pass ST3 run under the full Scream Tracker set. Tables that leave the rules argument
// out run under the helper's default, and those are the cases named as being without the rule.
constexpr PlaybackRules ST3 = SCREAM_TRACKER_RULES;

// Returns a copy of the Scream Tracker set with a single flag cleared, so a difference from an ST3
// table can come only from slides no longer waiting for tick 1.
PlaybackRules fast_slides()
{
    PlaybackRules rules = SCREAM_TRACKER_RULES;
    rules.volume_slides_wait_a_tick = 0;
    return rules;
}

TEST(ScreamTrackerRules, VolumeSlidesWaitForTickOne)
{
    // Each case holds a name, the speed, the rows and one expected value per tick. The 32 after
    // the measure is the sample's volume, so D02 gives 32 on tick 0 and then three steps of 2 down
    // to 26. A fine slide acts once: 32 - 3 = 29 on all four ticks.
    check_effect_table({
        {"D02 from tick 1", 4, {with_note({OP_S3M_VOLSLIDE, 0x02})}, {32, 30, 28, 26}},
        {"D20 from tick 1", 4, {with_note({OP_S3M_VOLSLIDE, 0x20})}, {32, 34, 36, 38}},
        {"DF3 fine, tick 0 only", 4, {with_note({OP_S3M_VOLSLIDE, 0xF3})}, {29, 29, 29, 29}},
        {"D8F fine up", 4, {with_note({OP_S3M_VOLSLIDE, 0x8F})}, {40, 40, 40, 40}},
        {"K02 from tick 1", 4, {with_note({OP_PT_VIBRATO, 0, OP_S3M_COMBINED_VOLSLIDE, 0x02})}, {32, 30, 28, 26}},
        {"KF3: no fine slide in K", 4, {with_note({OP_PT_VIBRATO, 0, OP_S3M_COMBINED_VOLSLIDE, 0xF3})},
         {32, 32, 32, 32}},
    }, Measure::VOLUME, 32, ST3);
    // With the wait off, D02 has already taken 2 away on tick 0 and ends at 24 instead of 26. The
    // fine slide must not run a second time because of this, and the slide combined with a tone
    // portamento or vibrato still skips tick 0.
    check_effect_table({
        {"fast slides: D02 on tick 0 too", 4, {with_note({OP_S3M_VOLSLIDE, 0x02})}, {30, 28, 26, 24}},
        {"fast slides: DF3 still once", 4, {with_note({OP_S3M_VOLSLIDE, 0xF3})}, {29, 29, 29, 29}},
        {"fast slides: K never on tick 0", 4, {with_note({OP_PT_TONE_PORTA, 0, OP_S3M_COMBINED_VOLSLIDE, 0x02})},
         {32, 30, 28, 26}},
    }, Measure::VOLUME, 32, fast_slides());
}

TEST(ScreamTrackerRules, OneParameterMemoryForManyCommands)
{
    // A zero parameter takes the last one left behind by another command. After Q03, K00 slides by
    // 3 through 29, 26 and 23. The tremolo case stores 0x20, whose depth nibble is 0, so row 0
    // stays at 32, and the high nibble 2 then makes D00 a slide up.
    check_effect_table({
        {"D00 repeats D04", 4, {with_note({OP_S3M_VOLSLIDE, 0x04}), {OP_S3M_VOLSLIDE, 0}},
         {32, 28, 24, 20, 20, 16, 12, 8}},
        {"D00 after F04 slides by 4", 4, {with_note({OP_S3M_PORTA_UP, 0x04}), {OP_S3M_VOLSLIDE, 0}},
         {32, 32, 32, 32, 32, 28, 24, 20}},
        {"an empty command's parameter feeds it", 4, {with_note({OP_S3M_PARAMETER, 0x03}), {OP_S3M_VOLSLIDE, 0}},
         {32, 32, 32, 32, 32, 29, 26, 23}},
        {"K00 after Q03", 4, {with_note({OP_S3M_RETRIG, 0x03}), {OP_PT_VIBRATO, 0, OP_S3M_COMBINED_VOLSLIDE, 0}},
         {32, 32, 32, 32, 32, 29, 26, 23}},
        {"D00 after R24 slides up by 2 from tick 1", 4, {with_note({OP_PT_TREMOLO, 0x20}), {OP_S3M_VOLSLIDE, 0}},
         {32, 32, 32, 32, 32, 34, 36, 38}},
    }, Measure::VOLUME, 32, ST3);
    // E00 after D08 slides the pitch down by 8 units of 4.
    check_effect_table({
        {"E00 after D08", 3, {with_note({OP_S3M_VOLSLIDE, 0x08}), {OP_S3M_PORTA_DOWN, 0}},
         {1712, 1712, 1712, 1712, 1744, 1776}},
        {"J00 after J47 arpeggiates the same", 3, {with_note({OP_PT_ARPEGGIO, 0x47}), {OP_PT_ARPEGGIO, 0}},
         {1712, 1356, 1140, 1712, 1356, 1140}},
    }, Measure::FREQUENCY, 32, ST3);
}

// Each S sub-command plays as the Protracker E sub-command of the same
// meaning (S5x, S6x, S7x, S9x, SAx and SFx as nothing): the voice hears the
// same on every tick.
TEST(ScreamTrackerRules, SpecialCommandsPlayAsTheirProtrackerCounterparts)
{
    struct Case { uint8_t s, e; };  // e 0: no counterpart
    // The low nibble is the same in both columns and only the high nibble is translated: 0x12
    // pairs with 0x32, 0xB1 with 0x61. Commands from 0x8F on that have a counterpart keep their
    // number, apart from 0xB1.
    const Case cases[] = {
        {0x03, 0x03}, {0x12, 0x32}, {0x21, 0x51}, {0x32, 0x42}, {0x43, 0x73}, {0x51, 0}, {0x61, 0},
        {0x71, 0}, {0x8F, 0x8F}, {0x91, 0}, {0xA1, 0}, {0xB1, 0x61}, {0xC2, 0xC2}, {0xD1, 0xD1},
        {0xE1, 0xE1}, {0xF1, 0},
    };
    // Plays the same three-row song with the given effect added to row 0 and returns what the
    // voice got on each tick. Both sides of a comparison go through here, so no expected numbers
    // are needed, only equality.
    auto play = [](Cell effect) {
        Song song(1, 1, 3);
        song.samples({test_sample(8363, 32)});
        // Vibrato and tremolo run beside the tested effect and go on in row 1 with zero
        // parameters. Without them a sub-command that only picks a waveform would change nothing
        // that can be heard, and the comparison would pass whatever it did.
        Cell first = with_note({OP_PT_VIBRATO, 0x48, OP_PT_TREMOLO, 0x44});
        first.insert(first.end(), effect.begin(), effect.end());
        song.at(0, 0, 0, first).at(0, 1, 0, {OP_PT_VIBRATO, 0, OP_PT_TREMOLO, 0}).at(0, 2, 0, {OP_NOTE, 50});
        start_player(song.build());
        // Position and row belong to the tuple because pattern loops and pattern delays change
        // which row is playing and may leave the sound itself alone.
        std::vector<std::tuple<uint32_t, uint8_t, uint8_t, bool, int, int>> heard;
        // Twelve ticks at speed 3 cover four passes of a row, so the effects of row 0, the
        // continued vibrato of row 1 and the new note of row 2 are all compared.
        for (const TickFrame& f : run_ticks(12)) {
            const VoiceFrame& v = f.voices[0];
            heard.emplace_back(v.frequency, v.volume, v.panning, v.started, f.position, f.row);
        }
        return heard;
    };
    for (const Case& c : cases) {
        // An empty cell stands in where there is no counterpart, so the S command must leave the
        // song exactly as it would be with no effect in that place.
        const Cell counterpart = c.e ? Cell{OP_PT_EXTENDED, c.e} : Cell{};
        EXPECT_EQ(play({OP_S3M_SPECIAL, c.s}), play(counterpart)) << std::hex << "S" << int(c.s);
    }
}

// The ordinary vibrato works out sine * depth >> 7 and multiplies by 4, and the fine one leaves
// the multiplication out. At depth 15, 180 * 15 >> 7 = 21 and 255 * 15 >> 7 = 29, which gives 84
// and 116 for H8F but 21 and 29 for U8F.
TEST(ScreamTrackerRules, FineVibratoIsAQuarterAndSharesTheVibratoMemory)
{
    // Speed 8 moves the phase 32 a tick: sine 180 then 255 at depth 15.
    check_effect_table({
        {"H8F", 4, {with_note({OP_PT_VIBRATO, 0x8F})}, {1712, 1712, 1712 + 84, 1712 + 116}},
        {"U8F", 4, {with_note({OP_S3M_FINE_VIBRATO, 0x8F})}, {1712, 1712, 1712 + 21, 1712 + 29}},
        // U1F then H00 plays as H1F: phase 4 gives sine 24, 24 * 15 >> 7 = 2, times 4.
        {"U1F then H00", 2, {with_note({OP_S3M_FINE_VIBRATO, 0x1F}), {OP_PT_VIBRATO, 0}},
         {1712, 1712, 1712 + 8, 1712 + 8}},
    }, Measure::FREQUENCY, 32, ST3);
}

TEST(ScreamTrackerRules, WidePeriodRange)
{
    // E7F moves the period by 508 a tick from C-0 (27392) up to 32767.
    std::vector<int> down;
    // Entry 0 is the note before any slide. At t = 10 the period is 27392 + 5080 = 32472, still in
    // range. At t = 11 it would be 32980, so only the last of the twelve values is held at 32767.
    for (int t = 0; t < 12; ++t)
        down.push_back(std::min(27392 + 508 * t, 32767));
    // Note 108 lies nine octaves above note 0, and 27392 / 512 is about 53. That is below the
    // smallest period the voice is given, so 64 is expected.
    check_effect_table({
        {"C-0 plays at its own pitch", 1, {with_note({}, 0)}, {27392}},
        {"a slide down stops at 32767", 12, {with_note({OP_S3M_PORTA_DOWN, 0x7F}, 0)}, down},
        {"the voice gets at least period 64", 1, {with_note({}, 108)}, {64}},
    }, Measure::FREQUENCY, 32, ST3);
    // The same C-0 under the default rules comes out at PERIOD_MAX, which shows that the 27392
    // above depends on the wide range.
    check_effect_table({
        {"without the rule C-0 is clamped", 1, {with_note({}, 0)}, {PERIOD_MAX}},
    }, Measure::FREQUENCY);
    // F7F takes 508 away from a period of about 53, so the first slide tick passes the top. The
    // channel then stays silent through the following empty row, and only a new note brings it
    // back. Reaching exactly 0 counts as passing the top too: 0xD6 * 4 = 856, so 1712 falls to 856
    // in row 0 and to 0 in row 1.
    check_effect_table({
        {"a slide up past the top stops the note", 4, {with_note({OP_S3M_PORTA_UP, 0x7F}, 108), {}},
         {32, 0, 0, 0, 0}},
        {"a new note plays again", 2, {with_note({OP_S3M_PORTA_UP, 0x7F}, 108), with_note({})}, {32, 0, 32, 32}},
        // FD6 moves 856: from C-2 to C-3, then by exactly C-3's period.
        {"a slide up by exactly the period stops the note", 2,
         {with_note({OP_S3M_PORTA_UP, 0xD6}), {OP_S3M_PORTA_UP, 0xD6}}, {32, 32, 32, 0}},
    }, Measure::VOLUME, 32, ST3);
}

// The volume command stands on channel 1 only, while the expected list is read from channel 0, so
// a volume kept per channel would fail here.
TEST(ScreamTrackerRules, GlobalVolumeScalesEveryChannel)
{
    struct Case { const char* what; PlaybackRules rules; uint8_t header; uint8_t v; std::vector<int> volumes; };
    // The sample's volume is 64, so the scaled result equals the global volume itself: 64 * 32 /
    // 64 = 32 from the header, then 16 after V10. Values above 64 are held at 64 in the header and
    // in the command. The last case shows both being ignored when the rule is off.
    const Case cases[] = {
        {"header 32, then V10", ST3, 32, 0x10, {32, 32, 16, 16}},
        {"header above 64 plays as 64", ST3, 90, 0x10, {64, 64, 16, 16}},
        {"V above 40h plays as 64", ST3, 32, 0x50, {32, 32, 64, 64}},
        {"without the rule", PROTRACKER_RULES, 32, 0x10, {64, 64, 64, 64}},
    };
    for (const Case& c : cases) {
        Song song(2, 1, 2);
        song.module().rules = c.rules;
        song.module().initial_global_volume = c.header;
        song.samples({test_sample(8363, 64)});
        song.at(0, 0, 0, with_note({})).at(0, 0, 1, with_note({}));
        song.at(0, 1, 1, {OP_S3M_GLOBAL_VOLUME, c.v});
        start_player(song.build());
        std::vector<int> got;
        // Four ticks at speed 2 are two rows, and the new global volume is expected from the first
        // tick of row 1, not from the second.
        for (const TickFrame& frame : run_ticks(4)) {
            EXPECT_EQ(frame.voices[0].volume, frame.voices[1].volume) << c.what;
            got.push_back(frame.voices[0].volume);
        }
        EXPECT_EQ(got, c.volumes) << c.what;
    }
}

TEST(ScreamTrackerRules, RetriggerWaitsAndLeavesACutNoteCut)
{
    // These lists hold 1 on a tick where the voice starts a note. Q03 in a row of its own counts
    // from the row's beginning, so with speed 6 it fires on tick 3 alone. Once SC2 has cut the
    // note, Q91 must not start it again on any tick.
    check_effect_table({
        {"Q03 in a row without a note", 6, {with_note({}), {OP_S3M_RETRIG, 0x03}},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"Q91 after SC2", 4, {with_note({OP_S3M_SPECIAL, 0xC2}), {OP_S3M_RETRIG, 0x91}}, {1, 0, 0, 0, 0, 0, 0, 0}},
        // S00 recalls SD2: the note of the next row is delayed as well.
        {"S00 after SD2", 4, {with_note({OP_S3M_SPECIAL, 0xD2}), {OP_NOTE, 48, OP_S3M_SPECIAL, 0}},
         {0, 0, 1, 0, 0, 0, 1, 0}},
    }, Measure::STARTED, 32, ST3);
    // Under the default rules the same rows also start the note on tick 0 of the second row, and
    // then on tick 3 as before.
    check_effect_table({
        {"without the rule Q03 fires on tick 0", 6, {with_note({}), {OP_S3M_RETRIG, 0x03}},
         {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0}},
    }, Measure::STARTED);
    // A stopped note is a state of its own and not just volume 0: setting volume 40, or giving a
    // sample number alone, leaves the channel silent. A note ends that state, and a delayed one
    // does so only on the tick it starts, so the SD1 row gives 0 and then 32. A tone portamento
    // also ends it.
    check_effect_table({
        {"Q91 after SC2 stays silent", 4, {with_note({OP_S3M_SPECIAL, 0xC2}), {OP_S3M_RETRIG, 0x91}},
         {32, 32, 0, 0, 0, 0, 0, 0}},
        {"^^^ stops the note, a volume does not bring it back", 2,
         {with_note({}), {OP_S3M_NOTE_OFF, 0, OP_PT_SET_VOLUME, 40}, {OP_INSTRUMENT, 0}, with_note({})},
         {32, 32, 0, 0, 0, 0, 32, 32}},
        {"after ^^^ a delayed note sounds when it starts", 2,
         {with_note({}), {OP_S3M_NOTE_OFF, 0}, with_note({OP_S3M_SPECIAL, 0xD1})}, {32, 32, 0, 0, 0, 32}},
        {"after ^^^ a tone portamento brings the note back", 2,
         {with_note({}), {OP_S3M_NOTE_OFF, 0}, with_note({OP_PT_TONE_PORTA, 0x10}, 50)}, {32, 32, 0, 0, 32, 32}},
    }, Measure::VOLUME, 32, ST3);
}

// The period of the arpeggio's last tick stays in the channel, and a slide in the next row starts
// from it: F02 moves 2 * 4 = 8 a tick, so 1356 becomes 1348 and 1340. A row in between puts the
// note's own 1712 back, and the slide then starts there.
TEST(ScreamTrackerRules, SlidesGoOnFromTheLastArpeggiatedNote)
{
    // J04 at speed 3 ends its row on E (period 1356).
    check_effect_table({
        {"F02 after J04", 3, {with_note({OP_PT_ARPEGGIO, 0x04}), {OP_S3M_PORTA_UP, 0x02}},
         {1712, 1712, 1356, 1356, 1348, 1340}},
        {"E02 after J04", 3, {with_note({OP_PT_ARPEGGIO, 0x04}), {OP_S3M_PORTA_DOWN, 0x02}},
         {1712, 1712, 1356, 1356, 1364, 1372}},
        {"a row between", 3, {with_note({OP_PT_ARPEGGIO, 0x04}), {}, {OP_S3M_PORTA_UP, 0x02}},
         {1712, 1712, 1356, 1712, 1712, 1712, 1712, 1704, 1696}},
    }, Measure::FREQUENCY, 32, ST3);
    // Under the default rules the next row begins at the note again, so the same F02 runs from
    // 1712 to 1704 and 1696.
    check_effect_table({
        {"without the rule from the note", 3, {with_note({OP_PT_ARPEGGIO, 0x04}), {OP_S3M_PORTA_UP, 0x02}},
         {1712, 1712, 1356, 1712, 1704, 1696}},
    }, Measure::FREQUENCY);
}

TEST(ScreamTrackerRules, SampleOffsets)
{
    // The loop is 4000 frames long and ends well before the sample's 20000, so an offset can lie
    // inside the sample and still be behind the loop.
    SampleInfo looped = test_sample(8363, 32, 20000);
    looped.flags = SMP_LOOP;
    looped.loop_start = 1000;
    looped.loop_end = 5000;
    // 0x1400 is exactly what the parameter 0x14 asks for, 0x14 * 256. The loop's end does not
    // belong to the loop, so this offset wraps round to frame 1000.
    SampleInfo on_loop_end = looped;
    on_loop_end.loop_end = 0x1400;
    struct Case {
        const char* what;
        SampleInfo sample;
        std::vector<Cell> rows;
        std::vector<std::pair<bool, uint32_t>> starts;  // per row: started, from
        std::vector<int> volumes;
    };
    // An offset past the end of an unlooped sample silences the channel only if its row has a
    // note. In a row without one, the note already sounding keeps its volume.
    const Case cases[] = {
        {"a note without a sample number recalls the offset", test_sample(8363, 32),
         {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), {OP_NOTE, 50, OP_PT_SAMPLE_OFFSET, 0}},
         {{true, 0x1000}, {true, 0x1000}}, {32, 32}},
        {"past the end of an unlooped sample: no note", test_sample(8363, 32),
         {with_note({}), with_note({OP_PT_SAMPLE_OFFSET, 0x80})}, {{true, 0}, {false, 0}}, {32, 0}},
        // 0x2000 = 8192: 1000 + (7192 mod 4000).
        {"past the loop end: into the loop", looped, {with_note({OP_PT_SAMPLE_OFFSET, 0x20})}, {{true, 4192}}, {32}},
        {"exactly on the loop end: the loop's start", on_loop_end, {with_note({OP_PT_SAMPLE_OFFSET, 0x14})},
         {{true, 1000}}, {32}},
        {"past the end of an unlooped sample, no note: the note plays on", test_sample(8363, 32),
         {with_note({}), {OP_PT_SAMPLE_OFFSET, 0x80}, {}}, {{true, 0}, {false, 0}, {false, 0}}, {32, 32, 32}},
    };
    for (const Case& c : cases) {
        // Speed 1 makes each tick a row, so frames[r] below is the first and only tick of row r.
        Song song(1, 1, 1);
        song.module().rules = ST3;
        song.samples({c.sample});
        for (size_t r = 0; r < c.rows.size(); ++r)
            song.at(0, uint16_t(r), 0, c.rows[r]);
        start_player(song.build());
        const auto frames = run_ticks(uint32_t(c.rows.size()));
        for (size_t r = 0; r < c.rows.size(); ++r) {
            const VoiceFrame& voice = frames[r].voices[0];
            EXPECT_EQ(voice.started, c.starts[r].first) << c.what << " row " << r;
            // The start frame is compared only where a note starts. The 0 beside a false in the
            // tables is a filler.
            if (voice.started) {
                EXPECT_EQ(voice.start, c.starts[r].second) << c.what << " row " << r;
            }
            EXPECT_EQ(voice.volume, c.volumes[r]) << c.what << " row " << r;
        }
    }
}

// Sample 1 has twice the rate of sample 0, so note 60 aims at period 856 when measured with sample
// 0 and at 428 with sample 1. The final frequency therefore tells which sample the target was
// worked out from.
TEST(ScreamTrackerRules, TonePortamentoToAnotherSampleKeepsThePlayingOne)
{
    // Sample 1 sounds an octave higher; G FF moves 1020 a tick.
    struct Case { const char* what; PlaybackRules rules; uint16_t period; };
    for (const Case& c : {Case{"keeps sample 0's pitch", ST3, 856}, Case{"without the rule", PROTRACKER_RULES, 428}}) {
        Song song(1, 1, 3);
        song.module().rules = c.rules;
        song.samples({test_sample(8363, 32), test_sample(16726, 50)});
        song.at(0, 0, 0, with_note({}));
        song.at(0, 1, 0, with_note({OP_PT_TONE_PORTA, 0xFF}, 60, 1));
        start_player(song.build());
        // Ticks 3 to 5 are row 1. The slide acts on ticks 4 and 5 and can cover 2040, more than
        // the 1284 from 1712 down to 428, so tick 5 is at the target in both cases.
        const auto frames = run_ticks(6);
        EXPECT_FALSE(frames[3].voices[0].started) << c.what;
        EXPECT_EQ(frames[3].voices[0].volume, 50) << c.what << ": the new sample's volume";
        EXPECT_EQ(frames[5].voices[0].frequency, hz(c.period)) << c.what;
    }
}

TEST(ScreamTrackerRules, DelayedRows)
{
    struct Case {
        const char* what;
        PlaybackRules rules;
        std::vector<std::pair<uint8_t, Cell>> row0, row1;  // channel, cell
        std::vector<std::pair<int, int>> rows;
    };
    const std::pair<int, int> r0{0, 0}, r1{0, 1}, r2{0, 2};
    // The lists give position and row for each tick at speed 1, so a row held for two passes
    // appears twice. In the SB2 case both passes of the held row count, so the loop goes back once
    // where it would otherwise go back twice.
    const Case cases[] = {
        {"SE1 and SEF: the first wins", ST3, {{0, {OP_S3M_SPECIAL, 0xE1}}, {1, {OP_S3M_SPECIAL, 0xEF}}}, {},
         {r0, r0, r1}},
        {"without the rule the last wins", PROTRACKER_RULES,
         {{0, {OP_PT_EXTENDED, 0xE1}}, {1, {OP_PT_EXTENDED, 0xE2}}}, {}, {r0, r0, r0, r1}},
        // SB1 in a row held for two passes counts down on both: no repeat.
        {"SB1 with SE1", ST3, {{0, {OP_S3M_SPECIAL, 0xB0}}}, {{0, {OP_S3M_SPECIAL, 0xB1}}, {1, {OP_S3M_SPECIAL, 0xE1}}},
         {r0, r1, r1, r2}},
        {"SB2 with SE1", ST3, {{0, {OP_S3M_SPECIAL, 0xB0}}}, {{0, {OP_S3M_SPECIAL, 0xB2}}, {1, {OP_S3M_SPECIAL, 0xE1}}},
         {r0, r1, r1, r0, r1, r1, r2}},
    };
    for (const Case& c : cases) {
        Song song(2, 1, 1);
        song.module().rules = c.rules;
        for (const auto& [channel, cell] : c.row0)
            song.at(0, 0, channel, cell);
        for (const auto& [channel, cell] : c.row1)
            song.at(0, 1, channel, cell);
        take_scream_tracker_order(song.build()->rules);
        start_player(&song.module());
        // The number of ticks run is the length of the expected list, so a case has to list enough
        // rows to show where the song goes after the delay.
        EXPECT_EQ(rows_played(run_ticks(uint32_t(c.rows.size()))), c.rows) << c.what;
    }
    // Each pass of a delayed row runs the tick-0 effects again.
    check_effect_table({
        {"DF2 on each pass of SE2", 1, {with_note({OP_S3M_VOLSLIDE, 0xF2, OP_S3M_SPECIAL, 0xE2})}, {30, 28, 26, 26}},
    }, Measure::VOLUME, 32, ST3);
    // Two passes at speed 2 are four ticks. The delayed note starts on tick 1 of each pass, and
    // the fifth value is the next row, where nothing starts.
    check_effect_table({
        {"SD1 on each pass of SE1", 2, {with_note({OP_S3M_SPECIAL, 0xD1, OP_S3M_SPECIAL, 0xE1})}, {0, 1, 0, 1, 0}},
    }, Measure::STARTED, 32, ST3);
}

// ---------------------------------------------------------------- one rule at a time

// A case of a one-channel table, played under Scream Tracker's rules with
// the rule on and again with only that rule off.
struct RuleCase {
    const char* name;
    uint8_t speed;
    std::vector<Cell> rows;
    // One value per tick: volumes as they are, and pitches as periods.
    std::vector<int> with_rule;
    // Some cases give the same list as with_rule. They are controls, showing inputs that the rule
    // must leave alone.
    std::vector<int> without_rule;
};

using Rule = uint8_t PlaybackRules::*;

// The member pointer names the one field to set, and the copy keeps the rest of the Scream Tracker
// set on. A difference between the two runs then comes from that field, not from a change of
// tracker.
PlaybackRules with_rule(Rule rule, bool on)
{
    PlaybackRules rules = ST3;
    rules.*rule = on ? 1 : 0;
    return rules;
}

void check_rule_table(Rule rule, const std::vector<RuleCase>& cases, Measure measure, uint8_t sample_volume = 32)
{
    for (const RuleCase& c : cases) {
        // The joined name needs a variable of its own because the table takes a plain character
        // pointer. The string must live until check_effect_table returns.
        const std::string without = std::string(c.name) + ", without the rule";
        check_effect_table({{c.name, c.speed, c.rows, c.with_rule}}, measure, sample_volume, with_rule(rule, true));
        check_effect_table({{without.c_str(), c.speed, c.rows, c.without_rule}}, measure, sample_volume,
                           with_rule(rule, false));
    }
}

// Vibrato, sample offset, panning and tone portamento leave their parameters in the shared memory
// too. With the rule off, a later D00, K00, F00 or E00 finds nothing to use and the value stays
// put, while I00 has nothing better than alternating ticks.
TEST(ScreamTrackerRules, EveryCommandFeedsTheSharedMemory)
{
    // In the E00 case row 1 slides to the note that is already playing, so G20 leaves the pitch
    // alone and only its parameter matters. Row 2 then adds 0x20 * 4 = 128 and reaches 1840.
    const Rule rule = &PlaybackRules::every_command_feeds_memory;
    // 82 has both nibbles set: D82 slides down by 2 from tick 1.
    check_rule_table(rule, {
        {"D00 after H82", 4, {with_note({OP_PT_VIBRATO, 0x82}), {OP_S3M_VOLSLIDE, 0}},
         {32, 32, 32, 32, 32, 30, 28, 26}, {32, 32, 32, 32, 32, 32, 32, 32}},
        // I21: 3 ticks on, 2 off; I00 alternates.
        {"I00 after O21", 4, {with_note({OP_PT_SAMPLE_OFFSET, 0x21}), {OP_S3M_TREMOR, 0}},
         {32, 32, 32, 32, 32, 32, 32, 0}, {32, 32, 32, 32, 32, 0, 32, 0}},
        {"K00 after X40", 4, {with_note({OP_PT_SET_PANNING, 0x40}), {OP_PT_VIBRATO, 0, OP_S3M_COMBINED_VOLSLIDE, 0}},
         {32, 32, 32, 32, 32, 36, 40, 44}, {32, 32, 32, 32, 32, 32, 32, 32}},
        {"the volume column is no command", 4, {with_note({OP_PT_SET_VOLUME, 0x30}), {OP_S3M_VOLSLIDE, 0}},
         {48, 48, 48, 48, 48, 48, 48, 48}, {48, 48, 48, 48, 48, 48, 48, 48}},
    }, Measure::VOLUME);
    // F00 after X40 slides up by 0x40 units of 4 from tick 1.
    check_rule_table(rule, {
        {"F00 after X40", 4, {with_note({OP_PT_SET_PANNING, 0x40}), {OP_S3M_PORTA_UP, 0}},
         {1712, 1712, 1712, 1712, 1712, 1456, 1200, 944}, {1712, 1712, 1712, 1712, 1712, 1712, 1712, 1712}},
        {"E00 after G20 on a note", 2, {with_note({}), {OP_NOTE, 48, OP_PT_TONE_PORTA, 0x20}, {OP_S3M_PORTA_DOWN, 0}},
         {1712, 1712, 1712, 1712, 1712, 1840}, {1712, 1712, 1712, 1712, 1712, 1712}},
    }, Measure::FREQUENCY);
    // H keeps its own memory: H00 after D45 vibrates as H82 did.
    const auto vibrato = [](Cell second_row) {
        Song song(1, 1, 4);
        song.rules(ST3);
        song.samples({test_sample(8363, 32)});
        song.at(0, 0, 0, with_note({OP_PT_VIBRATO, 0x82})).at(0, 1, 0, second_row);
        start_player(song.build());
        std::vector<uint32_t> heard;
        for (const TickFrame& frame : run_ticks(8))
            heard.push_back(frame.voices[0].frequency);
        return heard;
    };
    // D45 puts 0x45 into the shared memory in the same row, so an H00 that read from there would
    // vibrate differently from a repeated H82. Only frequencies are compared, because D45 changes
    // the volume.
    EXPECT_EQ(vibrato({OP_S3M_VOLSLIDE, 0x45, OP_PT_VIBRATO, 0}), vibrato({OP_PT_VIBRATO, 0x82}));
}

TEST(ScreamTrackerRules, VolumeSlideReadsTheLowNibbleFirst)
{
    // Both nibbles set is where the order matters. The low one decides first: DFF becomes a fine
    // slide up, 32 + 15 = 47, instead of down to 17, and D23 slides down by its 3 instead of doing
    // nothing. The last four cases read the same in either order.
    check_rule_table(&PlaybackRules::volume_slide_low_nibble_first, {
        {"DFF is a fine slide up by 15", 4, {with_note({OP_S3M_VOLSLIDE, 0xFF})}, {47, 47, 47, 47}, {17, 17, 17, 17}},
        {"D23 slides down by 3", 4, {with_note({OP_S3M_VOLSLIDE, 0x23})}, {32, 29, 26, 23}, {32, 32, 32, 32}},
        {"DE1 slides down by 1", 4, {with_note({OP_S3M_VOLSLIDE, 0xE1})}, {32, 31, 30, 29}, {32, 32, 32, 32}},
        {"DF3 is a fine slide down", 4, {with_note({OP_S3M_VOLSLIDE, 0xF3})}, {29, 29, 29, 29}, {29, 29, 29, 29}},
        {"D8F is a fine slide up", 4, {with_note({OP_S3M_VOLSLIDE, 0x8F})}, {40, 40, 40, 40}, {40, 40, 40, 40}},
        {"D04 slides down", 4, {with_note({OP_S3M_VOLSLIDE, 0x04})}, {32, 28, 24, 20}, {32, 28, 24, 20}},
        {"D40 slides up", 4, {with_note({OP_S3M_VOLSLIDE, 0x40})}, {32, 36, 40, 44}, {32, 36, 40, 44}},
    }, Measure::VOLUME);
}

TEST(ScreamTrackerRules, SlidesBy15ActOnTickZeroToo)
{
    const Rule rule = &PlaybackRules::slides_by_15_act_on_first_tick;
    // Starting at 63 leaves room for four steps of 15, down to 3, so no value is hidden by the
    // stop at 0. With the rule off there are only three steps, ending at 18. The recalled
    // parameter counts as 15 as well, which the D00 case shows on its own tick 0.
    check_rule_table(rule, {
        {"D0F from 63", 4, {with_note({OP_S3M_VOLSLIDE, 0x0F})}, {48, 33, 18, 3}, {63, 48, 33, 18}},
        {"D00 repeating D0F", 2, {with_note({OP_S3M_VOLSLIDE, 0x0F}), {OP_S3M_VOLSLIDE, 0}}, {48, 33, 18, 3},
         {63, 48, 48, 33}},
        {"D0E still waits", 4, {with_note({OP_S3M_VOLSLIDE, 0x0E})}, {63, 49, 35, 21}, {63, 49, 35, 21}},
        {"DF1 is still fine", 4, {with_note({OP_S3M_VOLSLIDE, 0xF1})}, {62, 62, 62, 62}, {62, 62, 62, 62}},
    }, Measure::VOLUME, 63);
    // The upward slides start at 2 for the same reason: four steps of 15 end at 62, below the
    // limit of 64. F0 has an empty low nibble, so it is an ordinary slide up by 15 and not a fine
    // one.
    check_rule_table(rule, {
        {"DF0 from 2", 4, {with_note({OP_S3M_VOLSLIDE, 0xF0})}, {17, 32, 47, 62}, {2, 17, 32, 47}},
        {"DE0 still waits", 4, {with_note({OP_S3M_VOLSLIDE, 0xE0})}, {2, 16, 30, 44}, {2, 16, 30, 44}},
    }, Measure::VOLUME, 2);
}

// What each row's first tick hands the voice: a start and where it begins,
// and the volume.
struct StartCase {
    const char* name;
    SampleInfo sample;
    std::vector<Cell> rows;
    std::vector<std::pair<bool, uint32_t>> with_rule, without_rule;  // per row: started, from
};

// Plays one case with the rule on or off and compares each row at speed 1, where one tick is one
// row. The volume has to be 32 throughout, so a note that wrongly fell silent is noticed even in a
// row where no start is expected.
void check_starts(Rule rule, const StartCase& c, bool on)
{
    const auto& expected = on ? c.with_rule : c.without_rule;
    Song song(1, 1, 1);
    song.rules(with_rule(rule, on));
    song.samples({c.sample});
    for (size_t r = 0; r < c.rows.size(); ++r)
        song.at(0, uint16_t(r), 0, c.rows[r]);
    start_player(song.build());
    const auto frames = run_ticks(uint32_t(c.rows.size()));
    for (size_t r = 0; r < c.rows.size(); ++r) {
        const VoiceFrame& voice = frames[r].voices[0];
        const std::string where = std::string(c.name) + (on ? "" : ", without the rule") + ", row " + std::to_string(r);
        EXPECT_EQ(voice.started, expected[r].first) << where;
        if (voice.started) {
            EXPECT_EQ(voice.start, expected[r].second) << where;
        }
        EXPECT_EQ(voice.volume, 32) << where << ": no case here silences the channel";
    }
}

TEST(ScreamTrackerRules, BareNotesStartAtTheLastOffset)
{
    SampleInfo looped = test_sample(8363, 32, 20000);
    looped.flags = SMP_LOOP;
    looped.loop_start = 1000;
    looped.loop_end = 5000;
    // With 0x3000 frames, the offsets 0x10 and 0x20 lie inside this sample and 0x40 lies behind
    // its end.
    const SampleInfo plain = test_sample(8363, 32, 0x3000);
    // A note with no sample number beside it. The number is what sets the start back to 0, as the
    // third case shows: after with_note the next bare note starts at 0 even with the rule on.
    const Cell bare = {OP_NOTE, 50};
    const StartCase cases[] = {
        {"a bare note", plain, {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), bare},
         {{true, 0x1000}, {true, 0x1000}}, {{true, 0x1000}, {true, 0}}},
        {"not added up", plain, {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), bare, bare},
         {{true, 0x1000}, {true, 0x1000}, {true, 0x1000}}, {{true, 0x1000}, {true, 0}, {true, 0}}},
        {"a sample number starts at 0", plain, {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), with_note({}), bare},
         {{true, 0x1000}, {true, 0}, {true, 0}}, {{true, 0x1000}, {true, 0}, {true, 0}}},
        {"an offset without a note counts", plain, {with_note({}), {OP_PT_SAMPLE_OFFSET, 0x20}, bare},
         {{true, 0}, {false, 0}, {true, 0x2000}}, {{true, 0}, {false, 0}, {true, 0}}},
        {"the row's own offset", plain, {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), {OP_NOTE, 50, OP_PT_SAMPLE_OFFSET, 0x20}},
         {{true, 0x1000}, {true, 0x2000}}, {{true, 0x1000}, {true, 0x2000}}},
        // 0x2000 = 8192 lands at 1000 + (7192 mod 4000).
        {"past the loop end: into the loop", looped, {with_note({OP_PT_SAMPLE_OFFSET, 0x20}), bare},
         {{true, 4192}, {true, 4192}}, {{true, 4192}, {true, 0}}},
        {"a tone portamento's note", plain, {with_note({}), {OP_PT_SAMPLE_OFFSET, 0x40}, {OP_NOTE, 50, OP_PT_TONE_PORTA, 0x10}},
         {{true, 0}, {false, 0}, {false, 0}}, {{true, 0}, {false, 0}, {false, 0}}},
    };
    for (const StartCase& c : cases) {
        check_starts(&PlaybackRules::bare_note_takes_last_offset, c, true);
        check_starts(&PlaybackRules::bare_note_takes_last_offset, c, false);
    }
    // Past the end of an unlooped sample a bare note does not start, and
    // the channel is silent.
    for (bool on : {true, false}) {
        Song song(1, 1, 1);
        song.rules(with_rule(&PlaybackRules::bare_note_takes_last_offset, on));
        song.samples({plain});
        // The offset is 0x4000 in a sample of 0x3000 frames, so row 0 starts nothing under either
        // setting. It does leave the offset behind, and with the rule on the bare note in row 1
        // runs into the same end.
        song.at(0, 0, 0, with_note({OP_PT_SAMPLE_OFFSET, 0x40})).at(0, 1, 0, bare);
        start_player(song.build());
        const auto frames = run_ticks(2);
        EXPECT_FALSE(frames[0].voices[0].started);
        EXPECT_EQ(frames[1].voices[0].started, !on) << "without the rule the note starts at 0";
        EXPECT_EQ(frames[1].voices[0].volume, on ? 0 : 32);
    }
}

TEST(ScreamTrackerRules, RetriggerStartsAtTheSampleStart)
{
    for (bool on : {true, false}) {
        Song song(1, 1, 3);
        song.rules(with_rule(&PlaybackRules::retrigger_starts_at_sample_start, on));
        // Q01 fires on every tick from tick 1 on. Row 1 therefore has no start on its tick 0 and
        // one on each of its two other ticks.
        song.at(0, 0, 0, with_note({OP_PT_SAMPLE_OFFSET, 0x10})).at(0, 1, 0, {OP_S3M_RETRIG, 0x01});
        start_player(song.build());
        std::vector<std::pair<bool, uint32_t>> starts;
        for (const TickFrame& frame : run_ticks(6))
            starts.emplace_back(frame.voices[0].started, frame.voices[0].started ? frame.voices[0].start : 0);
        // Only the retriggered starts depend on the rule: they begin at 0 with it, and at the
        // 0x1000 the note was given without it.
        const uint32_t again = on ? 0 : 0x1000;
        const std::vector<std::pair<bool, uint32_t>> expected = {
            {true, 0x1000}, {false, 0}, {false, 0}, {false, 0}, {true, again}, {true, again}};
        EXPECT_EQ(starts, expected) << (on ? "with the rule" : "without the rule");
    }
}

TEST(ScreamTrackerRules, PatternDelayOfZeroIsNone)
{
    struct Case { const char* what; uint8_t first, second; std::vector<std::pair<int, int>> with_rule, without_rule; };
    const std::pair<int, int> r0{0, 0}, r1{0, 1};
    // The first delay in a row wins. With the rule on SE0 is no delay, so SE2 on the next channel
    // holds row 0 for three passes. With it off SE0 takes the place and row 0 plays once. In the
    // other order SE2 comes first, and the rule makes no difference.
    const Case cases[] = {
        {"SE0 then SE2", 0xE0, 0xE2, {r0, r0, r0, r1}, {r0, r1, r1, r1}},
        {"SE2 then SE0", 0xE2, 0xE0, {r0, r0, r0, r1}, {r0, r0, r0, r1}},
        {"SE0 alone", 0xE0, 0x00, {r0, r1, r1, r1}, {r0, r1, r1, r1}},
    };
    for (const Case& c : cases) {
        for (bool on : {true, false}) {
            Song song(2, 1, 1);
            song.rules(with_rule(&PlaybackRules::zero_pattern_delay_ignored, on));
            song.at(0, 0, 0, {OP_S3M_SPECIAL, c.first}).at(0, 0, 1, {OP_S3M_SPECIAL, c.second});
            song.at(0, 1, 0, {OP_S3M_SPECIAL, 0xE2});  // holds row 1 for the ticks counted
            take_scream_tracker_order(song.build()->rules);
            start_player(&song.module());
            EXPECT_EQ(rows_played(run_ticks(4)), on ? c.with_rule : c.without_rule)
                << c.what << (on ? "" : ", without the rule");
        }
    }
}

// Frequencies of one note, or of a note and a slide, with a slow sample.
std::vector<uint32_t> slow_sample_frequencies(const PlaybackRules& rules, Cell row, uint8_t speed, uint16_t rate)
{
    Song song(1, 1, speed);
    song.rules(rules);
    song.samples({test_sample(rate, 32)});
    song.at(0, 0, 0, row);
    start_player(song.build());
    std::vector<uint32_t> heard;
    // Runs exactly one row, so the list has as many values as the speed has ticks.
    for (const TickFrame& frame : run_ticks(speed))
        heard.push_back(frame.voices[0].frequency);
    return heard;
}

TEST(ScreamTrackerRules, NotesPastTheWidestRangePlayAtTheLowestPitch)
{
    // At 1024 Hz, G-1, G-0 and C-0 have periods of 74483, 148966 and 223710;
    // their low 16 bits are 8947, 17894 and 27102 (1600, 800 and 528 Hz).
    struct Case { const char* what; Cell row; std::vector<uint16_t> with_rule, without_rule; };
    // A period grows as the sample's rate falls: C-3 is 3424 at 8363 Hz and 3424 * 8363 / 1024 =
    // 27963 here, which still fits. An octave and more below that the result passes 32767, and
    // without the rule just its low 16 bits are left, which can sound higher than notes above it.
    const Case cases[] = {
        {"G-1", with_note({}, 19), {32767}, {8947}},
        {"G-0", with_note({}, 7), {32767}, {17894}},
        {"C-0", with_note({}, 0), {32767}, {27102}},
        {"C-3 fits", with_note({}, 36), {27963}, {27963}},
        {"a slide up goes on from 32767", with_note({OP_S3M_PORTA_UP, 0x01}, 7), {32767, 32763, 32759},
         {17894, 17890, 17886}},
    };
    const Rule rule = &PlaybackRules::note_periods_stop_at_lowest_pitch;
    for (const Case& c : cases) {
        for (bool on : {true, false}) {
            std::vector<uint32_t> expected;
            for (uint16_t period : on ? c.with_rule : c.without_rule)
                expected.push_back(hz(period));
            // The length of the expected list is also the speed, so a case with one value checks
            // the bare note and the case with three sees two steps of the slide.
            const auto heard = slow_sample_frequencies(with_rule(rule, on), c.row, uint8_t(expected.size()), 1024);
            EXPECT_EQ(heard, expected) << c.what << (on ? "" : ", without the rule");
        }
    }
    // Pins the conversion the expected values rely on: 8363 * 1712 / 32767 is 436.9, and the
    // fraction is dropped.
    EXPECT_EQ(hz(32767), 436u);
}

// The limit has to apply to the period the channel keeps and not just to what the voice is given.
// F7F would take 856 to 348. Held at 452, the E01 that follows gives 456, where a limit applied
// only on output would leave 352 underneath and still sound at 452.
TEST(ScreamTrackerRules, AmigaLimitsHoldTheStoredPeriod)
{
    // 452 and 3424 bound the period; C-8 is 107, C-2 is 6848.
    check_rule_table(&PlaybackRules::amiga_period_limits, {
        {"C-8 holds 452", 1, {with_note({}, 96)}, {452}, {107}},
        {"C-2 holds 3424", 1, {with_note({}, 24)}, {3424}, {6848}},
        {"C-4 in range", 1, {with_note({}, 48)}, {1712}, {1712}},
        {"E7F stops at 3424", 6, {with_note({OP_S3M_PORTA_DOWN, 0x7F})},
         {1712, 2220, 2728, 3236, 3424, 3424}, {1712, 2220, 2728, 3236, 3744, 4252}},
        {"F50 stops at 452", 3, {with_note({OP_S3M_PORTA_UP, 0x50}, 60)}, {856, 536, 452}, {856, 536, 216}},
        {"FF8 fine, from the limit", 2, {with_note({}, 24), {OP_S3M_PORTA_UP, 0xF8}}, {3424, 3424, 3392, 3392},
         {6848, 6848, 6816, 6816}},
        {"a slide back from 452", 2, {with_note({OP_S3M_PORTA_UP, 0x7F}, 60), {OP_S3M_PORTA_DOWN, 0x01}},
         {856, 452, 452, 456}, {856, 348, 348, 352}},
        {"an arpeggio's notes", 3, {with_note({OP_PT_ARPEGGIO, 0x0C}, 60)}, {856, 856, 452}, {856, 856, 428}},
    }, Measure::FREQUENCY);
}

// Unlike the F and E slides, a tone portamento drops the arpeggio's last pitch. From 1712 it steps
// down to 1648 and 1584, and without the rule it comes up from 1356 through 1420. With a row in
// between, the channel is back on its note, so both settings agree.
TEST(ScreamTrackerRules, TonePortamentoAfterAnArpeggioStartsFromTheNote)
{
    // J04 ends its row on E (1356); G10 moves 64 a tick towards D (1524).
    check_rule_table(&PlaybackRules::tone_porta_from_base_after_arpeggio, {
        {"G10 to D after J04", 3, {with_note({OP_PT_ARPEGGIO, 0x04}), {OP_NOTE, 50, OP_PT_TONE_PORTA, 0x10}},
         {1712, 1712, 1356, 1712, 1648, 1584}, {1712, 1712, 1356, 1356, 1420, 1484}},
        {"G10 with a row between", 3, {with_note({OP_PT_ARPEGGIO, 0x04}), {}, {OP_NOTE, 50, OP_PT_TONE_PORTA, 0x10}},
         {1712, 1712, 1356, 1712, 1712, 1712, 1712, 1648, 1584}, {1712, 1712, 1356, 1712, 1712, 1712, 1712, 1648, 1584}},
    }, Measure::FREQUENCY);
}

TEST(ScreamTrackerRules, TonePortamentoIgnoresAnEmptySampleSlot)
{
    // Length 0 is what makes the slot empty. Its volume of 50 differs from the 32 and 40 of the
    // others, so the volume heard tells which slot was taken.
    SampleInfo empty = test_sample(16726, 50, 0);
    struct Case { const char* what; Cell row; int with_rule, without_rule; };
    const Case cases[] = {
        {"G with an empty slot", with_note({OP_PT_TONE_PORTA, 0x10}, 50, 1), 32, 50},
        {"G with a sample", with_note({OP_PT_TONE_PORTA, 0x10}, 50, 2), 40, 40},
        {"a note with an empty slot takes it", with_note({}, 50, 1), 50, 50},
    };
    for (const Case& c : cases) {
        for (bool on : {true, false}) {
            Song song(1, 1, 2);
            song.rules(with_rule(&PlaybackRules::tone_porta_ignores_empty_sample, on));
            song.samples({test_sample(8363, 32), empty, test_sample(8363, 40)});
            // The small offset in row 0 leaves a start shift of 1 in the channel, which shows
            // later whether the sample number in row 1 was taken or ignored.
            song.at(0, 0, 0, with_note({OP_PT_SAMPLE_OFFSET, 0x01})).at(0, 1, 0, c.row);
            start_player(song.build());
            const auto frames = run_ticks(4);
            EXPECT_EQ(frames[3].voices[0].volume, on ? c.with_rule : c.without_rule) << c.what << (on ? "" : ", without");
            // A note with its sample number fills four bytes, so a longer row carries the tone
            // portamento as well.
            const bool porta = c.row.size() > 4;
            // A tone portamento keeps the sample that is sounding whatever number stands beside
            // it. Only the plain note changes over to slot 1.
            EXPECT_EQ(channel_states[0].sample, porta ? 0 : 1) << c.what << ": the playing sample";
            if (porta) {
                // An expected volume of 32 marks the case with the empty slot, where the number is
                // ignored and the shift stays. In the other tone portamento cases the number is
                // taken and the shift goes back to 0.
                EXPECT_EQ(channel_states[0].start_shift, on && c.with_rule == 32 ? 1 : 0)
                    << c.what << ": a sample number taken sets the start back";
            }
        }
    }
}

TEST(ScreamTrackerRules, BreaksBehindTheLastPositionGoOnAtTheFirst)
{
    struct Case {
        const char* what;
        std::vector<std::pair<uint16_t, Cell>> last_pattern;  // row, cell on channel 0 of pattern 1
        std::pair<int, int> with_rule;                         // where the song goes on; the rule off ends it
    };
    // The jump targets lie behind the last position or on a skip marker, so there is nothing to
    // play there. Under the rule the song goes on at position 0, and a pattern break in the same
    // row still chooses the row.
    const Case cases[] = {
        {"C03 on the last row", {{63, {OP_PT_PATTERN_BREAK, 0x03}}}, {0, 3}},
        {"C00 on row 5", {{5, {OP_PT_PATTERN_BREAK, 0x00}}}, {0, 0}},
        {"B05", {{2, {OP_PT_POSITION_JUMP, 5}}}, {0, 0}},
        {"B05 with C07", {{2, {OP_PT_POSITION_JUMP, 5, OP_PT_PATTERN_BREAK, 0x07}}}, {0, 7}},
        {"B02 to a skip marker", {{2, {OP_PT_POSITION_JUMP, 2}}}, {0, 0}},
    };
    for (const Case& c : cases) {
        for (bool on : {true, false}) {
            Song song(1, 2, 1);
            song.rules(with_rule(&PlaybackRules::breaks_past_end_wrap, on));
            song.order({0, 1, POSITION_SKIP});
            for (const auto& [row, cell] : c.last_pattern)
                song.at(1, row, 0, cell);
            take_scream_tracker_order(song.build()->rules);
            start_player(&song.module());
            const uint16_t break_row = c.last_pattern.back().first;
            // At speed 1, 64 ticks play position 0 and the rest play position 1 up to and
            // including the row with the break. The next tick is then the first one after the
            // jump.
            run_ticks(64 + break_row + 1);
            const TickFrame next = run_tick();
            if (on) {
                EXPECT_EQ(std::make_pair(int(next.position), int(next.row)), c.with_rule) << c.what;
            } else {
                EXPECT_EQ(player_finished(), 1) << c.what << ", without the rule";
            }
        }
    }
    // Playing off the end of the order list still ends the song.
    Song song(1, 2, 1);
    song.rules(ST3);
    start_player(song.build());
    // Two patterns of 64 rows at speed 1. The song is not finished while the last row plays, only
    // on the tick that would need another row.
    run_ticks(128);
    EXPECT_EQ(player_finished(), 0);
    run_tick();
    EXPECT_EQ(player_finished(), 1);
}

// A wrap counts as a restart only where it lands on a row played before.
TEST(ScreamTrackerRules, AWrapIsARestartOnlyOnAPlayedRow)
{
    Song song(1, 2, 1);
    song.rules(ST3);
    song.at(0, 0, 0, {OP_PT_PATTERN_BREAK, 0x10});  // position 1 from row 10: rows 1..63 of 0 unplayed
    // Sends the end of position 1 back to row 3. The first time that row is new, because the break
    // in row 0 skipped it. The song then plays it and the rows below, so the second return finds
    // it played.
    song.at(1, 63, 0, {OP_PT_PATTERN_BREAK, 0x03});
    start_player(song.build());
    // Holds the position and the restart count as they were on the tick that reached row 3, so the
    // two landings can be told apart.
    std::vector<std::pair<int, int>> landings;
    // The loop stops after the tick that raises the count, so that landing is still recorded. The
    // limit of 1000 ends the test if no restart ever comes; about 180 ticks are enough.
    for (uint32_t t = 0; t < 1000 && player_restart_count() == 0; ++t) {
        const TickFrame frame = run_tick();
        if (frame.row == 3 && frame.position == 0)
            landings.emplace_back(frame.position, player_restart_count());
    }
    // (0, 3) first lands unplayed, then played: the second landing restarts.
    ASSERT_EQ(landings.size(), 2u);
    EXPECT_EQ(landings[0].second, 0);
    EXPECT_EQ(landings[1].second, 1);
    // Going round again counts as a restart and not as an end, so the player is still running.
    EXPECT_EQ(player_finished(), 0);
}

}  // namespace
