// Protracker's and MultiTracker's timing, finetune, sample offsets and lone
// sample numbers, each checked under its rule against what the same rows do
// under the other rules.
#include <gtest/gtest.h>

#include <vector>

#include "player/periods.h"
#include "player/player.h"
#include "player/player_state.h"
#include "song.h"

namespace {

// Builds short songs row by row, plays them through the player one tick at a time and compares the
// outcome with tables written out for each rule set. Rules, samples and rows go into a Song before
// build(), the result goes to start_player, and only then are ticks run. Some results come back in
// the frames of a run; others are read from the player's globals, such as speed, tempo and the
// voice slots. Those globals change with the next tick or song, so a helper copies what it needs
// after the tick in question.
constexpr uint8_t EXT = OP_PT_EXTENDED;

// Holds the rules by value, so a case table can carry its own copy next to the name that failure
// messages print.
struct RuleSet {
    const char* name;
    PlaybackRules rules;
};
const RuleSet PROTRACKER{"Protracker", PROTRACKER_RULES};
const RuleSet MULTITRACKER{"MultiTracker", MULTITRACKER_RULES};
const RuleSet SCREAM_TRACKER{"Scream Tracker", SCREAM_TRACKER_RULES};

// The (row, tempo) of every tick: the tempo is what the driver times the
// time up to the next tick with.
std::vector<std::pair<int, int>> rows_and_tempos(const RuleSet& set, uint8_t speed, const std::vector<Cell>& rows,
                                                 uint32_t ticks)
{
    // One channel and one pattern; the starting tempo is left at its default, which shows up as
    // 125 in the expected pairs.
    Song song(1, 1, speed);
    song.rules(set.rules);
    for (size_t r = 0; r < rows.size(); ++r)
        song.at(0, uint16_t(r), 0, rows[r]);
    start_player(song.build());
    std::vector<std::pair<int, int>> got;
    // A frame is taken once its tick's commands have run, so F40 shows as 64 on tick 0 where a
    // tempo acts at once, and as 125 where it waits.
    for (const TickFrame& frame : run_ticks(ticks))
        got.push_back({frame.row, frame.tempo});
    return got;
}

TEST(ProtrackerRules, ATempoTimesTheTicksAfterTheOneThatSetsIt)
{
    // The length of expected also decides how many ticks are played, so adding a pair lengthens
    // the run.
    struct Case { const char* what; RuleSet set; uint8_t speed; std::vector<std::pair<int, int>> expected; };
    const std::vector<Cell> rows{{OP_PT_SET_SPEED, 0x40}, {OP_PT_SET_SPEED, 0x50}};
    // Protracker at speed 3 plays row 0 as 125, 64, 64: F40 (64) shows from tick 1, and F50 (80)
    // in row 1 likewise leaves that row's first tick at 64. MultiTracker needs six ticks for row 0
    // although the song starts at speed 3, because its tempo command puts the speed back to 6.
    const Case cases[] = {
        {"its own tick keeps the old tempo", PROTRACKER, 3, {{0, 125}, {0, 64}, {0, 64}, {1, 64}, {1, 80}, {1, 80}}},
        {"at once", MULTITRACKER, 6, {{0, 64}, {0, 64}, {0, 64}, {0, 64}, {0, 64}, {0, 64}, {1, 80}, {1, 80}}},
        {"at once", SCREAM_TRACKER, 3, {{0, 64}, {0, 64}, {0, 64}, {1, 80}, {1, 80}, {1, 80}}},
        // At speed 1 the tick after is the next row's.
        {"at speed 1", PROTRACKER, 1, {{0, 125}, {1, 64}, {2, 80}, {3, 80}}},
        {"at speed 1", SCREAM_TRACKER, 1, {{0, 64}, {1, 80}, {2, 80}, {3, 80}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows_and_tempos(c.set, c.speed, rows, uint32_t(c.expected.size())), c.expected)
            << c.set.name << ": " << c.what;

    // The later of two tempos in one row wins, and a speed in the same row
    // takes effect at once.
    const std::vector<Cell> two{{OP_PT_SET_SPEED, 0x40, OP_PT_SET_SPEED, 0x02, OP_PT_SET_SPEED, 0x60}};
    // F02 ends row 0 after two ticks. F60 (96) replaces F40 (64) before either is used, so tick 1
    // already has 96 and 64 is not seen at all.
    EXPECT_EQ(rows_and_tempos(PROTRACKER, 6, two, 3), (std::vector<std::pair<int, int>>{{0, 125}, {0, 96}, {1, 96}}));
}

TEST(ProtrackerRules, MultiTrackerSpeedAndTempoResetEachOther)
{
    struct Case { RuleSet set; std::vector<std::pair<int, int>> expected; };
    // F03, then F40, then F02; both songs start at 6 and 125.
    const std::vector<Cell> rows{{OP_PT_SET_SPEED, 0x03}, {OP_PT_SET_SPEED, 0x40}, {OP_PT_SET_SPEED, 0x02}};
    // Under MultiTracker, F40 stretches row 1 to six ticks and F02 brings row 2 back to 125. Under
    // Protracker, row 1 keeps the speed of 3 and row 2 the tempo of 64, as neither command touches
    // the other's value.
    const Case cases[] = {
        {MULTITRACKER,
         {{0, 125}, {0, 125}, {0, 125}, {1, 64}, {1, 64}, {1, 64}, {1, 64}, {1, 64}, {1, 64}, {2, 125}, {2, 125},
          {3, 125}}},
        {PROTRACKER, {{0, 125}, {0, 125}, {0, 125}, {1, 125}, {1, 64}, {1, 64}, {2, 64}, {2, 64}, {3, 64}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows_and_tempos(c.set, 6, rows, uint32_t(c.expected.size())), c.expected) << c.set.name;

    // A row that sets both, on two channels, keeps both whatever their order.
    struct Both { uint8_t first, second; uint16_t speed; uint8_t tempo; };
    // Resetting channel by channel would fail here: F01 then F7D would end at speed 6 instead of
    // 1, and FFF then F06 at tempo 125 instead of 255. The song starts at 4 and 100, values that
    // no pair expects.
    for (const Both& b : {Both{0x01, 0x7D, 1, 125}, Both{0x7D, 0x01, 1, 125}, Both{0xFF, 0x06, 6, 255},
                          Both{0x03, 0x50, 3, 80}}) {
        Song song(2, 1, 4, 100);
        song.rules(MULTITRACKER_RULES);
        song.at(0, 0, 0, {OP_PT_SET_SPEED, b.first}).at(0, 0, 1, {OP_PT_SET_SPEED, b.second});
        start_player(song.build());
        run_tick();
        EXPECT_EQ(speed, b.speed) << int(b.first) << " and " << int(b.second);
        EXPECT_EQ(tempo, b.tempo) << int(b.first) << " and " << int(b.second);
    }

    // With /x every Fxx is a speed, and sets the tempo back to 125.
    Song song(1, 1, 6, 100);
    song.rules(MULTITRACKER_RULES);
    song.at(0, 0, 0, {OP_PT_SET_SPEED, 0x40});
    start_player(song.build());
    // Cleared before the first tick, since that tick reads row 0 and decides there whether 0x40 is
    // a speed or a tempo.
    extended_speed_enabled = 0;
    run_tick();
    EXPECT_EQ(speed, 0x40);
    // The song starts at 100, so 125 can only come from the reset.
    EXPECT_EQ(tempo, 125);
}

TEST(ProtrackerRules, FinetuneIsTheChannelsUntilASampleNumber)
{
    // Speed 2: a note, E58 alone, a bare note, a tone portamento an octave
    // up, a lone sample number, a bare note.
    const std::vector<Cell> rows{with_note({}),        {EXT, 0x58},       {OP_NOTE, 48},
                                 {OP_NOTE, 60, OP_PT_TONE_PORTA, 0xFF}, {OP_INSTRUMENT, 0}, {OP_NOTE, 48}};
    // 7895 Hz stands for finetune -8 against the sample's 8363 Hz; the lower rate gives a longer
    // period, 1813 instead of 1712 for note 48.
    const int low = note_period(48, 0, 7895), low_up = note_period(60, 0, 7895);
    // The portamento of 0xFF moves the period by 1020 a tick, more than the octave needs, so it
    // arrives on tick 1 of its row. The lone sample number leaves the sounding pitch at low_up;
    // only the next bare note is back at 1712.
    check_effect_table({{"E58 waits for the next note, which keeps it", 2, rows,
                         {1712, 1712, 1712, 1712, low, low, low, low_up, low_up, low_up, 1712, 1712}}},
                       Measure::FREQUENCY);
    // Here E58 changes the pitch in its own row, and the bare note after it returns to 1712
    // without any sample number.
    check_effect_table({{"E58 retunes the playing note; notes take the sample's", 2, rows,
                         {1712, 1712, low, low, 1712, 1712, 1712, 856, 856, 856, 1712, 1712}}},
                       Measure::FREQUENCY, 32, SCREAM_TRACKER_RULES);
}

// What the voice slot holds after the tick that starts each row, at speed 1.
struct SlotAfterRow {
    bool started;
    // length is the end counted from the sample's first frame, not the frames left to play: one
    // word at 0x3000 is start 0x3000, length 0x3002.
    uint32_t start, length;
    bool loops;
};

// At speed 1 a tick is a whole row, so one run_tick per row is enough and the slot shows what that
// row alone left behind.
std::vector<SlotAfterRow> slots_after_rows(const PlaybackRules& rules, const SampleInfo& sample,
                                           const std::vector<Cell>& rows)
{
    Song song(1, 1, 1);
    song.rules(rules);
    song.samples({sample});
    for (size_t r = 0; r < rows.size(); ++r)
        song.at(0, uint16_t(r), 0, rows[r]);
    start_player(song.build());
    std::vector<SlotAfterRow> slots;
    for (size_t r = 0; r < rows.size(); ++r) {
        const TickFrame frame = run_tick();
        const VoiceSlot& slot = voice_slots[0];
        slots.push_back({frame.voices[0].started, slot.start, slot.length, (slot.flags & SMP_LOOP) != 0});
    }
    return slots;
}

// Rows that started nothing are equal whatever the slot still holds from earlier notes, so a case
// can write none for them.
bool operator==(const SlotAfterRow& a, const SlotAfterRow& b)
{
    return a.started == b.started && (!a.started || (a.start == b.start && a.length == b.length && a.loops == b.loops));
}

// GoogleTest finds this by its argument's namespace and uses it to print the elements of a vector
// that differs.
void PrintTo(const SlotAfterRow& s, std::ostream* out)
{
    *out << (s.started ? "started at " : "not started ") << s.start << " length " << s.length
         << (s.loops ? " looped" : "");
}

TEST(ProtrackerRules, SampleOffsets)
{
    const SampleInfo plain = test_sample(8363, 32, 0x4000);
    SampleInfo looped = plain;
    looped.flags = SMP_LOOP;
    looped.loop_start = 0x1000;
    // The loop ends where the sample does, so start and length match the unlooped cases and only
    // the loops field tells them apart.
    looped.loop_end = 0x4000;
    const Cell note{OP_NOTE, 48};
    const Cell off{};
    const SlotAfterRow none{false, 0, 0, false};
    struct Case {
        const char* what;
        SampleInfo sample;
        std::vector<Cell> rows;
        std::vector<SlotAfterRow> protracker, scream_tracker;
    };
    // An offset counts 256 frames a step, and Protracker moves the channel's start by it. With a
    // note it moves twice: 910 starts the note at 0x1000 and leaves the start at 0x2000, so 908
    // makes the next bare note begin at 0x2800. An offset that reaches or passes what is left does
    // not move the start but cuts the sample to one word: after 930 only 0x1000 frames remain, so
    // the next note plays 0x3000 to 0x3002. A sample number restores the whole sample.
    const Case cases[] = {
        {"without a note: once, the voice left alone", plain,
         {with_note({}), {OP_PT_SAMPLE_OFFSET, 0x10}, note, note},
         {{true, 0, 0x4000, false}, none, {true, 0x1000, 0x4000, false}, {true, 0x1000, 0x4000, false}},
         {{true, 0, 0x4000, false}, none, {true, 0x1000, 0x4000, false}, {true, 0x1000, 0x4000, false}}},
        {"with a note: twice, without one on top", plain,
         {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), {OP_PT_SAMPLE_OFFSET, 0x08}, note},
         {{true, 0x1000, 0x4000, false}, none, {true, 0x2800, 0x4000, false}},
         {{true, 0x1000, 0x4000, false}, none, {true, 0x0800, 0x4000, false}}},
        {"past what is left after the note: later notes one word", plain,
         {with_note({OP_PT_SAMPLE_OFFSET, 0x30}), note, with_note({})},
         {{true, 0x3000, 0x4000, false}, {true, 0x3000, 0x3002, false}, {true, 0, 0x4000, false}},
         {{true, 0x3000, 0x4000, false}, {true, 0x3000, 0x4000, false}, {true, 0, 0x4000, false}}},
        {"past the end with its note: the note one word", plain,
         {with_note({}), with_note({OP_PT_SAMPLE_OFFSET, 0x4F}), note},
         {{true, 0, 0x4000, false}, {true, 0, 2, false}, {true, 0, 2, false}},
         {{true, 0, 0x4000, false}, none, none}},
        {"past the end without a note", plain,
         {with_note({}), {OP_PT_SAMPLE_OFFSET, 0x40}, off, note, {OP_PT_SAMPLE_OFFSET, 0x01}, note},
         {{true, 0, 0x4000, false}, none, none, {true, 0, 2, false}, none, {true, 0, 2, false}},
         {{true, 0, 0x4000, false}, none, none, none, none, {true, 0x100, 0x4000, false}}},
        // 1000 frames: 903 starts at 768, 904 reaches past the end.
        {"an end that is no multiple of 256", test_sample(8363, 32, 1000),
         {with_note({OP_PT_SAMPLE_OFFSET, 0x03}), with_note({OP_PT_SAMPLE_OFFSET, 0x04})},
         {{true, 0x300, 1000, false}, {true, 0, 2, false}}, {{true, 0x300, 1000, false}, none}},
        {"an empty sample stays without a note", test_sample(8363, 32, 0),
         {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), note}, {none, none}, {none, none}},
        {"one word of a looped sample does not loop", looped,
         {with_note({OP_PT_SAMPLE_OFFSET, 0x20}), note, with_note({})},
         {{true, 0x2000, 0x4000, true}, {true, 0x2000, 0x2002, false}, {true, 0, 0x4000, true}},
         {{true, 0x2000, 0x4000, true}, {true, 0x2000, 0x4000, true}, {true, 0, 0x4000, true}}},
    };
    // Scream Tracker starts a bare note at the last offset itself (past the
    // end of an unlooped sample: no note); see ScreamTrackerRules.
    for (const Case& c : cases) {
        EXPECT_EQ(slots_after_rows(PROTRACKER_RULES, c.sample, c.rows), c.protracker) << "Protracker: " << c.what;
        EXPECT_EQ(slots_after_rows(SCREAM_TRACKER_RULES, c.sample, c.rows), c.scream_tracker)
            << "Scream Tracker: " << c.what;
    }
}

TEST(ProtrackerRules, ALoneSampleNumberOnAChannelThatHasNotPlayedStartsNothing)
{
    SampleInfo looped = test_sample(8363, 40, 1000);
    looped.flags = SMP_LOOP;
    looped.loop_start = 100;
    looped.loop_end = 900;
    for (const RuleSet& set : {PROTRACKER, SCREAM_TRACKER}) {
        Song song(1, 1, 1);
        song.rules(set.rules);
        // The volumes differ, 64 and 40, so a 40 in the checks below can only be sample 1's.
        song.samples({test_sample(8363, 64), looped});
        song.at(0, 1, 0, {OP_INSTRUMENT, 1}).at(0, 3, 0, {OP_NOTE, 60});
        start_player(song.build());
        const auto frames = run_ticks(3);
        // A reference, so the checks after the fourth tick see the slot as that tick left it.
        const VoiceSlot& slot = voice_slots[0];
        for (int row = 0; row < 3; ++row)
            EXPECT_FALSE(frames[size_t(row)].voices[0].started) << set.name << " row " << row;
        EXPECT_EQ(slot.swap_pending, SWAP_NONE) << set.name << ": no sample for the voice to go on to";
        EXPECT_EQ(frames[1].voices[0].volume, 40) << set.name << ": the sample's volume at once";
        const TickFrame note = run_tick();
        EXPECT_TRUE(note.voices[0].started) << set.name;
        // The length is that of the whole sample, 1000, even though its loop ends at 900.
        EXPECT_EQ(slot.length, 1000u) << set.name << ": the next note plays the sample";
        EXPECT_EQ(note.voices[0].frequency, hz(856)) << set.name;
    }
}

}  // namespace
