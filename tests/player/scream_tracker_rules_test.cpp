// Scream Tracker 3.2's own ways, each checked under its rule against what the
// same rows do without it: slide ticks, the shared parameter memory, the
// wide period range, global volume, retrigger, slides after an arpeggio,
// sample offsets, tone portamento to another sample, and delayed rows.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "player/periods.h"
#include "player/player.h"
#include "song.h"

namespace {

constexpr PlaybackRules ST3 = SCREAM_TRACKER_RULES;

// Clears one rule in a copy of the full set, so a difference from the ST3 tables can only come
// from the tick-0 wait.
PlaybackRules fast_slides()
{
    PlaybackRules rules = SCREAM_TRACKER_RULES;
    rules.volume_slides_wait_a_tick = 0;
    return rules;
}

TEST(ScreamTrackerRules, VolumeSlidesWaitForTickOne)
{
    // The wait concerns plain slides only: D02 leaves 32 on tick 0 and then falls by 2 a tick,
    // while fine slides still act on tick 0 and then hold. K has no fine form, so KF3 has two
    // non-zero nibbles and leaves the volume alone.
    check_effect_table({
        {"D02 from tick 1", 4, {with_note({OP_S3M_VOLSLIDE, 0x02})}, {32, 30, 28, 26}},
        {"D20 from tick 1", 4, {with_note({OP_S3M_VOLSLIDE, 0x20})}, {32, 34, 36, 38}},
        {"DF3 fine, tick 0 only", 4, {with_note({OP_S3M_VOLSLIDE, 0xF3})}, {29, 29, 29, 29}},
        {"D8F fine up", 4, {with_note({OP_S3M_VOLSLIDE, 0x8F})}, {40, 40, 40, 40}},
        {"K02 from tick 1", 4, {with_note({OP_PT_VIBRATO, 0, OP_S3M_COMBINED_VOLSLIDE, 0x02})}, {32, 30, 28, 26}},
        {"KF3: no fine slide in K", 4, {with_note({OP_PT_VIBRATO, 0, OP_S3M_COMBINED_VOLSLIDE, 0xF3})},
         {32, 32, 32, 32}},
    }, Measure::VOLUME, 32, ST3);
    // With the wait off, D02 gives 30 on tick 0 already. K still starts at 32, so its wait must
    // not depend on this rule.
    check_effect_table({
        {"fast slides: D02 on tick 0 too", 4, {with_note({OP_S3M_VOLSLIDE, 0x02})}, {30, 28, 26, 24}},
        {"fast slides: DF3 still once", 4, {with_note({OP_S3M_VOLSLIDE, 0xF3})}, {29, 29, 29, 29}},
        {"fast slides: K never on tick 0", 4, {with_note({OP_PT_TONE_PORTA, 0, OP_S3M_COMBINED_VOLSLIDE, 0x02})},
         {32, 30, 28, 26}},
    }, Measure::VOLUME, 32, fast_slides());
}

TEST(ScreamTrackerRules, OneParameterMemoryForManyCommands)
{
    // The memory keeps the raw byte, and the command that recalls it decides what it means. 04
    // stored by F as a pitch slide becomes a volume slide down by 4 when D00 reads it: row 1 goes
    // 32, 28, 24, 20, with no step on tick 0.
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
    // The low nibble carries over unchanged and only the command nibble is translated: S12 becomes
    // E32, and SB1 becomes E61.
    const Case cases[] = {
        {0x03, 0x03}, {0x12, 0x32}, {0x21, 0x51}, {0x32, 0x42}, {0x43, 0x73}, {0x51, 0}, {0x61, 0},
        {0x71, 0}, {0x8F, 0x8F}, {0x91, 0}, {0xA1, 0}, {0xB1, 0x61}, {0xC2, 0xC2}, {0xD1, 0xD1},
        {0xE1, 0xE1}, {0xF1, 0},
    };
    // Plays one effect in a fixed setting and returns everything observable per tick, so two
    // commands can be compared without stating what either should sound like.
    auto play = [](Cell effect) {
        Song song(1, 1, 3);
        song.samples({test_sample(8363, 32)});
        // Vibrato and tremolo run along so that a change of their waveform can be heard; without
        // them S3x and S4x would match their counterparts even if they did nothing. Row 1
        // continues both from memory, and row 2 brings a new note.
        Cell first = with_note({OP_PT_VIBRATO, 0x48, OP_PT_TREMOLO, 0x44});
        first.insert(first.end(), effect.begin(), effect.end());
        song.at(0, 0, 0, first).at(0, 1, 0, {OP_PT_VIBRATO, 0, OP_PT_TREMOLO, 0}).at(0, 2, 0, {OP_NOTE, 50});
        start_player(song.build());
        std::vector<std::tuple<uint32_t, uint8_t, uint8_t, bool, int, int>> heard;
        for (const TickFrame& f : run_ticks(12)) {
            const VoiceFrame& v = f.voices[0];
            // Position and row are recorded too, because pattern loops and row delays show up in
            // the order of rows rather than in the voice.
            heard.emplace_back(v.frequency, v.volume, v.panning, v.started, f.position, f.row);
        }
        return heard;
    };
    for (const Case& c : cases) {
        // Zero must become an empty cell, not parameter 0, since E00 is itself a command. The
        // effect is then compared with the same rows without it.
        const Cell counterpart = c.e ? Cell{OP_PT_EXTENDED, c.e} : Cell{};
        EXPECT_EQ(play({OP_S3M_SPECIAL, c.s}), play(counterpart)) << std::hex << "S" << int(c.s);
    }
}

// The swing is sine * depth >> 7, taken as it is by U and times 4 by H. For depth 15, 180 * 15 >>
// 7 = 21 and 255 * 15 >> 7 = 29, so H adds 84 and 116 where U adds 21 and 29.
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
    // Twelve ticks are the fewest that reach the limit: t = 10 gives 32472, and t = 11 would give
    // 32980, which is held at 32767. Tick 0 does not slide, hence the start at t = 0.
    for (int t = 0; t < 12; ++t)
        down.push_back(std::min(27392 + 508 * t, 32767));
    // Periods halve with each octave, so note 108, nine octaves above note 0, comes to about 53.
    // That is below what the voice may get, and 64 is expected instead.
    check_effect_table({
        {"C-0 plays at its own pitch", 1, {with_note({}, 0)}, {27392}},
        {"a slide down stops at 32767", 12, {with_note({OP_S3M_PORTA_DOWN, 0x7F}, 0)}, down},
        {"the voice gets at least period 64", 1, {with_note({}, 108)}, {64}},
    }, Measure::FREQUENCY, 32, ST3);
    check_effect_table({
        {"without the rule C-0 is clamped", 1, {with_note({}, 0)}, {PERIOD_MAX}},
    }, Measure::FREQUENCY);
    // Sliding up by 508 from about 53 passes zero, and the note ends instead of staying at the top
    // pitch. The empty row shows that the silence lasts until a new note.
    check_effect_table({
        {"a slide up past the top stops the note", 4, {with_note({OP_S3M_PORTA_UP, 0x7F}, 108), {}},
         {32, 0, 0, 0, 0}},
        {"a new note plays again", 2, {with_note({OP_S3M_PORTA_UP, 0x7F}, 108), with_note({})}, {32, 0, 32, 32}},
    }, Measure::VOLUME, 32, ST3);
}

TEST(ScreamTrackerRules, GlobalVolumeScalesEveryChannel)
{
    struct Case { const char* what; PlaybackRules rules; uint8_t header; std::vector<int> volumes; };
    // The sample plays at 64, so the result equals the global volume: 64 * 32 / 64 = 32, then 16
    // after V10, whose parameter is hexadecimal. Without the rule neither the header nor the
    // command has an effect.
    const Case cases[] = {
        {"header 32, then V10", ST3, 32, {32, 32, 16, 16}},
        {"header above 64 plays as 64", ST3, 90, {64, 64, 16, 16}},
        {"without the rule", PROTRACKER_RULES, 32, {64, 64, 64, 64}},
    };
    for (const Case& c : cases) {
        Song song(2, 1, 2);
        song.module().rules = c.rules;
        song.module().initial_global_volume = c.header;
        song.samples({test_sample(8363, 64)});
        song.at(0, 0, 0, with_note({})).at(0, 0, 1, with_note({}));
        // The command sits on channel 1 only, yet channel 0 must follow on the same tick, which
        // the comparison of both voices checks.
        song.at(0, 1, 1, {OP_S3M_GLOBAL_VOLUME, 0x10});
        start_player(song.build());
        std::vector<int> got;
        for (const TickFrame& frame : run_ticks(4)) {
            EXPECT_EQ(frame.voices[0].volume, frame.voices[1].volume) << c.what;
            got.push_back(frame.voices[0].volume);
        }
        EXPECT_EQ(got, c.volumes) << c.what;
    }
}

TEST(ScreamTrackerRules, RetriggerWaitsAndLeavesACutNoteCut)
{
    // When the countdown runs out on tick 0 of the Q03 row, it starts over without restarting the
    // voice, so the restart comes on tick 3. After SC2 has cut the note, Q91 has nothing to
    // restart even though its interval is one tick.
    check_effect_table({
        {"Q03 in a row without a note", 6, {with_note({}), {OP_S3M_RETRIG, 0x03}},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"Q91 after SC2", 4, {with_note({OP_S3M_SPECIAL, 0xC2}), {OP_S3M_RETRIG, 0x91}}, {1, 0, 0, 0, 0, 0, 0, 0}},
        // S00 recalls SD2: the note of the next row is delayed as well.
        {"S00 after SD2", 4, {with_note({OP_S3M_SPECIAL, 0xD2}), {OP_NOTE, 48, OP_S3M_SPECIAL, 0}},
         {0, 0, 1, 0, 0, 0, 1, 0}},
    }, Measure::STARTED, 32, ST3);
    // The same rows restart on tick 0 as well, and again three ticks later.
    check_effect_table({
        {"without the rule Q03 fires on tick 0", 6, {with_note({}), {OP_S3M_RETRIG, 0x03}},
         {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0}},
    }, Measure::STARTED);
    // Volume is checked apart from starts because a cut note could become audible again without a
    // restart. After ^^^ neither a set volume nor an instrument alone brings it back. A delayed
    // note stays silent through tick 0 and sounds on tick 1, while a tone portamento revives the
    // note at once.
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

// With the rule the slide takes over the pitch the voice last had: F02 holds 1356 on tick 0, then
// goes 1348, 1340. An empty row in between puts the voice back to 1712, and the slide starts from
// there.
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
    check_effect_table({
        {"without the rule from the note", 3, {with_note({OP_PT_ARPEGGIO, 0x04}), {OP_S3M_PORTA_UP, 0x02}},
         {1712, 1712, 1356, 1712, 1704, 1696}},
    }, Measure::FREQUENCY);
}

TEST(ScreamTrackerRules, SampleOffsets)
{
    SampleInfo looped = test_sample(8363, 32, 20000);
    looped.flags = SMP_LOOP;
    // The loop spans 4000, from 1000 up to 5000, and an offset beyond its end is wrapped by that
    // length.
    looped.loop_start = 1000;
    looped.loop_end = 5000;
    struct Case {
        const char* what;
        SampleInfo sample;
        std::vector<Cell> rows;
        std::vector<std::pair<bool, uint32_t>> starts;  // per row: started, from
        std::vector<int> volumes;
    };
    // The offset parameter counts steps of 256, so 10 starts at 0x1000. An offset past the end of
    // an unlooped sample also silences the note that was playing, hence volume 0 in row 1.
    const Case cases[] = {
        {"a note without a sample number recalls the offset", test_sample(8363, 32),
         {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), {OP_NOTE, 50, OP_PT_SAMPLE_OFFSET, 0}},
         {{true, 0x1000}, {true, 0x1000}}, {32, 32}},
        {"past the end of an unlooped sample: no note", test_sample(8363, 32),
         {with_note({}), with_note({OP_PT_SAMPLE_OFFSET, 0x80})}, {{true, 0}, {false, 0}}, {32, 0}},
        // 0x2000 = 8192: 1000 + (7192 mod 4000).
        {"past the loop end: into the loop", looped, {with_note({OP_PT_SAMPLE_OFFSET, 0x20})}, {{true, 4192}}, {32}},
    };
    for (const Case& c : cases) {
        // At speed 1 each row lasts one tick, so frames[r] is row r.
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
            // The start position means something only on a tick where the voice started; the 0
            // paired with false is just a filler.
            if (voice.started) {
                EXPECT_EQ(voice.start, c.starts[r].second) << c.what << " row " << r;
            }
            EXPECT_EQ(voice.volume, c.volumes[r]) << c.what << " row " << r;
        }
    }
}

TEST(ScreamTrackerRules, TonePortamentoToAnotherSampleKeepsThePlayingOne)
{
    // Sample 1 sounds an octave higher; G FF moves 1020 a tick.
    struct Case { const char* what; PlaybackRules rules; uint16_t period; };
    // Note 60 is an octave above 48, so its period is 856 at sample 0's rate and 428 at sample
    // 1's, which is twice as high. The expected period tells which rate set the target.
    for (const Case& c : {Case{"keeps sample 0's pitch", ST3, 856}, Case{"without the rule", PROTRACKER_RULES, 428}}) {
        Song song(1, 1, 3);
        song.module().rules = c.rules;
        song.samples({test_sample(8363, 32), test_sample(16726, 50)});
        song.at(0, 0, 0, with_note({}));
        song.at(0, 1, 0, with_note({OP_PT_TONE_PORTA, 0xFF}, 60, 1));
        start_player(song.build());
        // Row 1 covers frames 3 to 5 and slides on the last two. Even the longer way, 1712 - 428 =
        // 1284, fits in 2 * 1020, so frame 5 has reached the target under both rule sets.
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
    // At speed 1 every pass of a row is one tick, so a row listed twice was held for one repeat.
    // SB2 with SE1 goes back to row 0 once, not twice, since both passes of the held row count.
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
        // The sequencing is set on the built module, which is then started directly. Both rule
        // sets run with the same sequencing, so they differ only in their rules.
        song.build()->sequencing = SEQUENCE_SCREAM_TRACKER;
        start_player(&song.module());
        EXPECT_EQ(rows_played(run_ticks(uint32_t(c.rows.size()))), c.rows) << c.what;
    }
    // Each pass of a delayed row runs the tick-0 effects again.
    check_effect_table({
        {"DF2 on each pass of SE2", 1, {with_note({OP_S3M_VOLSLIDE, 0xF2, OP_S3M_SPECIAL, 0xE2})}, {30, 28, 26, 26}},
    }, Measure::VOLUME, 32, ST3);
    // The delay starts over with each pass: at speed 2 the note starts on tick 1 of both passes,
    // and the fifth tick belongs to the next row, where nothing starts.
    check_effect_table({
        {"SD1 on each pass of SE1", 2, {with_note({OP_S3M_SPECIAL, 0xD1, OP_S3M_SPECIAL, 0xE1})}, {0, 1, 0, 1, 0}},
    }, Measure::STARTED, 32, ST3);
}

}  // namespace
