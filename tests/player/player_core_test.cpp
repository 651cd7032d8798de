// The sequencer: start, row and position changes, the song's end, the
// position keys, and the channel state that notes and instruments set.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "dos/host/host_heap.h"
#include "player/flow.h"
#include "player/periods.h"
#include "player/player.h"
#include "player/player_state.h"
#include "song.h"

namespace {

using Rows = std::vector<std::pair<int, int>>;

// Ticks until the song is over, at most limit; the tick that ends the song
// plays nothing and is not counted.
uint32_t ticks_until_finished(uint32_t limit)
{
    uint32_t played = 0;
    while (!player_finished() && played <= limit) {
        player_tick();
        if (!player_finished())
            ++played;
    }
    return played;
}

TEST(PlayerStart, SongWithoutPositionsIsFinishedAndTicksDoNothing)
{
    Song song(1);
    song.order({});
    start_player(song.build());
    EXPECT_EQ(player_finished(), 1);
    voice_slots[0].frequency = 1234;
    player_tick();
    EXPECT_EQ(voice_slots[0].frequency, 1234u);
    EXPECT_EQ(voice_slots[0].start_pending, 0);
}

TEST(PlayerStart, FirstTickFetchesRowZeroAndStartsItsNotes)
{
    Song song(2);
    song.at(0, 0, 0, {OP_INSTRUMENT, 0, OP_NOTE, 48});
    song.at(0, 0, 1, {OP_INSTRUMENT, 0, OP_NOTE, 60});
    start_player(song.build());
    const TickFrame frame = run_tick();
    EXPECT_EQ(frame.tick, 0);
    EXPECT_EQ(frame.position, 0);
    EXPECT_EQ(frame.row, 0);
    ASSERT_EQ(frame.voices.size(), 2u);
    EXPECT_TRUE(frame.voices[0].started);
    EXPECT_TRUE(frame.voices[1].started);
    EXPECT_EQ(frame.voices[0].frequency, 8363u);
    EXPECT_EQ(frame.voices[1].frequency, hz(856));
    EXPECT_EQ(frame.voices[0].volume, 64);
    EXPECT_EQ(frame.voices[0].panning, 0);
    EXPECT_EQ(frame.voices[1].panning, 255);
    EXPECT_FALSE(run_tick().voices[0].started);
}

TEST(PlayerStart, InitStartsFromTheModuleWhateverThePreviousSongLeftPending)
{
    // The first song leaves a new speed and tempo, a pattern delay request,
    // a loop mark on row 0, a running loop count, a pending loop jump and a
    // pending key.
    Song first(1, 2, 6);
    first.at(0, 0, 0, {OP_PT_SET_SPEED, 3, OP_S3M_SET_TEMPO, 0x50, OP_PT_EXTENDED, 0xE3, OP_PT_EXTENDED, 0x60});
    first.at(0, 1, 0, {OP_PT_EXTENDED, 0x63});
    start_player(first.build());
    run_ticks(3 * 4 + 1);
    ASSERT_EQ(pattern_row, 1);
    ASSERT_EQ(song_flow().loop_jump_row, 0);  // the loop goes back to the mark at the row change
    player_next_position();

    // E61 with no mark of its own song goes back to row 0.
    Song second(1, 2, 4, 100);
    second.at(0, 3, 0, {OP_PT_EXTENDED, 0x61});
    start_player(second.build());
    const auto frames = run_ticks(8 * 4);
    EXPECT_EQ(frames[0].speed, 4);
    EXPECT_EQ(frames[0].tempo, 100);
    EXPECT_EQ(rows_played(frames), (Rows{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 0}, {0, 1}, {0, 2}, {0, 3}}));
}

TEST(PlayerSequence, EveryRowOfEveryPositionPlaysForSpeedTicks)
{
    for (uint8_t speed : {1, 3, 6}) {
        Song song(1, 2, speed);
        start_player(song.build());
        const auto frames = run_ticks(128u * speed);
        const Rows rows = rows_played(frames);
        ASSERT_EQ(rows.size(), 128u) << "speed " << int(speed);
        for (int i = 0; i < 128; ++i)
            EXPECT_EQ(rows[i], std::make_pair(i / 64, i % 64)) << "speed " << int(speed);
        EXPECT_EQ(player_finished(), 0);
        player_tick();
        EXPECT_EQ(player_finished(), 1) << "speed " << int(speed);
    }
}

TEST(PlayerSequence, RestartWhenDoneWrapsToPositionZeroForever)
{
    Song song(1, 2, 2);
    start_player(song.build());
    restart_when_done = 1;
    const auto frames = run_ticks(3 * 128 * 2 + 1);
    EXPECT_EQ(player_finished(), 0);
    EXPECT_EQ(frames[128 * 2].position, 0);
    EXPECT_EQ(frames[128 * 2].row, 0);
    EXPECT_EQ(frames[128 * 2].tick, 0);
}

// Each player_init is one more song, whatever the song does meanwhile: its
// restarts, the position keys and its end leave the count alone (the host's
// --time limit reads it to know a new song).
TEST(PlayerSequence, EachStartIsOneMoreSongAndRestartsAreNot)
{
    Song song(1, 2, 1);
    start_player(song.build());
    const uint16_t first = player_song_count();
    restart_when_done = 1;
    run_ticks(2 * 64 * 2 + 1);
    player_next_position();
    run_ticks(3);
    EXPECT_GT(player_restart_count(), 0);
    EXPECT_EQ(player_song_count(), first);
    player_stop();
    start_player(song.build());
    EXPECT_EQ(player_song_count(), uint16_t(first + 1));
    EXPECT_EQ(player_restart_count(), 0);
}

TEST(PlayerSequence, FinishedPlayerLeavesTheVoicesAsTheyWere)
{
    Song song(1, 1, 1);
    song.at(0, 0, 0, {OP_INSTRUMENT, 0, OP_NOTE, 48, OP_PT_SET_VOLUME, 20});
    start_player(song.build());
    EXPECT_EQ(ticks_until_finished(1000), 64u);
    voice_slots[0].volume = 99;
    run_ticks(5);
    EXPECT_EQ(voice_slots[0].volume, 99);
    EXPECT_EQ(song_position, 1);
}

// Where the song is after a key pressed at a given position and row.
struct KeyCase {
    const char* name;
    int position;  // where the key is pressed (speed 1: one row per tick)
    int row;
    void (*key)();
    uint16_t restart;
    bool finished;
    int new_position;
};

TEST(PositionKeys, MoveOnePositionAtTheNextTick)
{
    const KeyCase cases[] = {
        {"+ in the middle", 0, 10, player_next_position, 0, false, 1},
        {"+ on the last position", 2, 10, player_next_position, 0, true, 0},
        {"+ on the last position with /r", 2, 10, player_next_position, 1, false, 0},
        {"- on position 0 goes to the last", 0, 10, player_previous_position, 0, false, 2},
        {"- goes back one", 2, 10, player_previous_position, 0, false, 1},
        {"- on a pattern's last row goes forward", 1, 63, player_previous_position, 0, false, 2},
        {"- on row 0", 1, 0, player_previous_position, 0, false, 0},
    };
    for (const KeyCase& c : cases) {
        Song song(1, 3, 1);
        start_player(song.build());
        restart_when_done = c.restart;
        const auto before = run_ticks(uint32_t(c.position * 64 + c.row + 1));
        ASSERT_EQ(before.back().position, c.position) << c.name;
        ASSERT_EQ(before.back().row, c.row) << c.name;
        c.key();
        EXPECT_EQ(player_busy, 0) << c.name;
        player_tick();
        EXPECT_EQ(player_finished(), c.finished ? 1 : 0) << c.name;
        if (!c.finished) {
            EXPECT_EQ(song_position, c.new_position) << c.name;
            EXPECT_EQ(pattern_row, 0) << c.name;
        }
    }
}

TEST(PositionKeys, KeyTakesEffectOnTheNextTickAtAnySpeed)
{
    Song song(1, 2, 6);
    start_player(song.build());
    run_ticks(2);  // tick 1 of row 0
    player_next_position();
    const TickFrame frame = run_tick();
    EXPECT_EQ(frame.position, 1);
    EXPECT_EQ(frame.row, 0);
    EXPECT_EQ(frame.tick, 0);
}

TEST(PositionKeys, TickDoesNothingWhileTheBusyFlagIsSet)
{
    Song song(1, 1, 1);
    song.at(0, 1, 0, {OP_INSTRUMENT, 0, OP_NOTE, 48});
    start_player(song.build());
    run_tick();
    player_busy = 1;
    run_ticks(3);
    EXPECT_EQ(pattern_row, 0);
    EXPECT_EQ(voice_slots[0].start_pending, 0);
    player_busy = 0;
    EXPECT_TRUE(run_tick().voices[0].started);
    EXPECT_EQ(pattern_row, 1);
}

TEST(RowData, ChannelWithoutRowDataKeepsItsLastOutput)
{
    // Pattern 1 gives channel 0 a track number the module lacks, or a track
    // that ends after row 0: either way the note goes on as it was.
    enum Kind { BAD_TRACK_NUMBER, SHORT_TRACK };
    for (Kind kind : {BAD_TRACK_NUMBER, SHORT_TRACK}) {
        Song song(1, 2, 3);
        song.at(0, 63, 0, {OP_INSTRUMENT, 0, OP_NOTE, 50, OP_PT_VIBRATO, 0x8F});
        song.at(1, 0, 0, {OP_PT_SET_VOLUME, 10});
        if (kind == SHORT_TRACK)
            song.track_rows(1, 0, 1);
        Module* module = song.build();
        if (kind == BAD_TRACK_NUMBER)
            module->pattern_tracks[1] = module->track_count;
        start_player(module);
        const auto frames = run_ticks(128 * 3);
        const size_t from = kind == SHORT_TRACK ? 65 * 3 : 64 * 3;
        const VoiceFrame last = frames[from - 1].voices[0];
        if (kind == BAD_TRACK_NUMBER) {
            EXPECT_NE(last.frequency, hz(note_period(50, 0, 8363)));  // mid-vibrato
        }
        for (size_t i = from; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].voices[0].frequency, last.frequency) << "kind " << kind << " tick " << i;
            EXPECT_EQ(frames[i].voices[0].volume, last.volume) << "kind " << kind;
            EXPECT_FALSE(frames[i].voices[0].started);
        }
    }
}

TEST(RowData, EmptyRowRecordResetsTheOutputsToTheBaseValues)
{
    Song song(1, 1, 3);
    song.at(0, 0, 0, {OP_INSTRUMENT, 0, OP_NOTE, 48, OP_PT_VIBRATO, 0x8F, OP_PT_TREMOLO, 0x8F});
    song.samples({test_sample(8363, 32)});
    start_player(song.build());
    const auto frames = run_ticks(4);
    EXPECT_NE(frames[2].voices[0].frequency, hz(1712));
    EXPECT_NE(frames[2].voices[0].volume, 32);
    EXPECT_EQ(frames[3].voices[0].frequency, hz(1712));
    EXPECT_EQ(frames[3].voices[0].volume, 32);
}

TEST(RowData, PositionsNamingAMissingPatternArePassedOver)
{
    // Position 1 names a pattern the file lacks, positions from 256 on lie
    // past the order table: the song goes from position 0 to 2 and ends
    // behind position 255, the sample playing on as it was.
    Song song(1, 1, 1);
    song.at(0, 0, 0, {OP_INSTRUMENT, 0, OP_NOTE, 48, OP_PT_SET_VOLUME, 30});
    std::vector<uint8_t> order(258, 0);
    order[1] = 200;
    song.order(order);
    start_player(song.build());
    const auto frames = run_ticks(2 * 64 + 1);
    EXPECT_EQ(frames[63].position, 0);
    EXPECT_EQ(frames[64].position, 2);
    EXPECT_EQ(frames[64].row, 0);
    EXPECT_EQ(frames[65].voices[0].volume, 30);
    EXPECT_EQ(ticks_until_finished(256 * 64), 253u * 64 - 1);
    EXPECT_EQ(player_finished(), 1);
}

TEST(ChannelState, NotesAndInstrumentsSetTheChannel)
{
    Song song(1, 1, 1);
    song.samples({test_sample(8363, 40, 5000), test_sample(16726, 20, 7000)});
    song.at(0, 0, 0, {OP_INSTRUMENT, 0, OP_NOTE, 48});
    song.at(0, 1, 0, {OP_NOTE, 60});                     // keeps sample 0
    song.at(0, 2, 0, {OP_INSTRUMENT, 1});                // no note: nothing starts
    song.at(0, 3, 0, {OP_NOTE, 48});                     // sample 1's rate
    song.at(0, 4, 0, {OP_INSTRUMENT, 9, OP_NOTE, 48});   // beyond the table: ignored
    start_player(song.build());
    std::vector<TickFrame> frames{run_tick()};
    EXPECT_TRUE(frames[0].voices[0].started);
    EXPECT_EQ(frames[0].voices[0].volume, 40);
    EXPECT_EQ(voice_slots[0].length, 5000u);
    for (int i = 1; i < 5; ++i)
        frames.push_back(run_tick());
    EXPECT_EQ(frames[1].voices[0].frequency, hz(856));
    EXPECT_TRUE(frames[1].voices[0].started);
    EXPECT_FALSE(frames[2].voices[0].started);
    EXPECT_EQ(frames[2].voices[0].volume, 20);
    EXPECT_EQ(frames[2].voices[0].frequency, hz(856));
    EXPECT_EQ(frames[3].voices[0].frequency, hz(856));
    EXPECT_EQ(voice_slots[0].length, 7000u);
    EXPECT_EQ(frames[4].voices[0].frequency, hz(856));
    EXPECT_EQ(frames[4].voices[0].volume, 20);
}

TEST(ChannelState, NothingOfThePreviousModuleSurvivesInit)
{
    {
        auto first = std::make_unique<Song>(1, 1, 2);
        first->samples({test_sample(), test_sample(), test_sample(), test_sample(8000, 50, 300)});
        first->at(0, 0, 0, {OP_INSTRUMENT, 3, OP_NOTE, 48, OP_PT_PORTA_UP, 0x10,
                            OP_PT_EXTENDED, 0x44, OP_PT_SAMPLE_OFFSET, 0x01});
        start_player(first->build());
        run_ticks(3);
    }  // the first module's tables are gone
    Song second(1, 1, 2);
    second.samples({test_sample(16726, 64)});
    second.at(0, 0, 0, {OP_NOTE, 48});
    second.at(0, 1, 0, {OP_PT_PORTA_UP, 0x00, OP_PT_SAMPLE_OFFSET, 0x00});
    start_player(second.build());
    const auto frames = run_ticks(4);
    // The note uses the new module's sample 0, and without an instrument
    // there is no sample data to start.
    EXPECT_EQ(frames[0].voices[0].frequency, hz(856));
    EXPECT_FALSE(frames[0].voices[0].started);
    // The slide memory was cleared.
    EXPECT_EQ(frames[3].voices[0].frequency, hz(856));
    EXPECT_EQ(channel_states[0].start_offset, 0u);
    EXPECT_EQ(channel_states[0].wave_control, 0);
}

TEST(ChannelState, ModuleWithoutSamplesPlaysNotesAtTheNoRatePeriod)
{
    Song song(1);
    song.samples({});
    song.at(0, 0, 0, {OP_INSTRUMENT, 0, OP_NOTE, 48, OP_PT_ARPEGGIO, 0x47, OP_PT_EXTENDED, 0x51});
    start_player(song.build());
    const auto frames = run_ticks(3);
    EXPECT_EQ(frames[0].voices[0].frequency, hz(4242));
    EXPECT_FALSE(frames[0].voices[0].started);
}

TEST(PatternDelay, RowLastsDelayPlusOneTimesSpeedAndItsNoteStartsOnce)
{
    Song song(1, 1, 4);
    song.samples({test_sample(8363, 32)});
    song.at(0, 0, 0, {OP_INSTRUMENT, 0, OP_NOTE, 48, OP_PT_VOLSLIDE, 0x10, OP_PT_EXTENDED, 0xE2});
    start_player(song.build());
    const auto frames = run_ticks(13);
    int starts = 0;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(frames[i].row, 0) << i;
        starts += frames[i].voices[0].started;
    }
    EXPECT_EQ(starts, 1);
    // The slide acts on the later ticks of each of the three passes.
    EXPECT_EQ(frames[11].voices[0].volume, 32 + 9);
    EXPECT_EQ(frames[12].row, 1);
}

// A jump or break in a delayed row acts once, after the last repeat, as in
// the trackers; until then the status shows the delayed row.
TEST(PatternDelay, JumpOrBreakInTheDelayedRowActsOnceTheDelayIsOver)
{
    // The row each lands on: under Protracker's rules the one after the target.
    struct Case { const char* name; Cell channel0, channel1; int position, row; };
    const Case cases[] = {
        {"D05", {OP_PT_PATTERN_BREAK, 0x05, OP_PT_EXTENDED, 0xE1}, {}, 1, 6},
        {"B02", {OP_PT_POSITION_JUMP, 2, OP_PT_EXTENDED, 0xE1}, {}, 2, 1},
        {"B02 then D03", {OP_PT_POSITION_JUMP, 2, OP_PT_EXTENDED, 0xE1}, {OP_PT_PATTERN_BREAK, 0x03}, 2, 4},
    };
    for (const Case& c : cases) {
        Song song(2, 4, 3);
        song.at(0, 0, 0, c.channel0);
        song.at(0, 0, 1, c.channel1);
        song.at(uint16_t(c.position), uint16_t(c.row + 1), 0, {OP_INSTRUMENT, 0, OP_NOTE, 48});
        start_player(song.build());
        const auto frames = run_ticks(10);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(frames[i].position, 0) << c.name << " tick " << i;
            EXPECT_EQ(frames[i].row, 0) << c.name << " tick " << i;
        }
        EXPECT_EQ(frames[6].position, c.position) << c.name;
        EXPECT_EQ(frames[6].row, c.row) << c.name;
        EXPECT_EQ(frames[9].position, c.position) << c.name;
        EXPECT_EQ(frames[9].row, c.row + 1) << c.name;
        EXPECT_TRUE(frames[9].voices[0].started) << c.name;
    }
}

// Bxx and Dxy: where the song goes after the row that holds them.
struct JumpCase {
    const char* name;
    Cell channel0;
    Cell channel1;
    uint16_t restart;
    bool finished;
    int position;
    int row;
};

TEST(PositionJump, ContinuesAtTheNamedPositionAndRow)
{
    const JumpCase cases[] = {
        {"B02", {OP_PT_POSITION_JUMP, 2}, {}, 0, false, 2, 0},
        {"B00 loops", {OP_PT_POSITION_JUMP, 0}, {}, 0, false, 0, 0},
        {"B to the end", {OP_PT_POSITION_JUMP, 3}, {}, 0, true, 0, 0},
        {"B far past the end", {OP_PT_POSITION_JUMP, 0xFF}, {}, 0, true, 0, 0},
        {"B to the end with /r", {OP_PT_POSITION_JUMP, 3}, {}, 1, false, 0, 0},
        {"B far past the end with /r", {OP_PT_POSITION_JUMP, 0xFF}, {}, 1, false, 0, 0},
        {"D05", {OP_PT_PATTERN_BREAK, 0x05}, {}, 0, false, 1, 5},
        {"D1F counts the nibble", {OP_PT_PATTERN_BREAK, 0x1F}, {}, 0, false, 1, 25},
        {"B then D", {OP_PT_POSITION_JUMP, 2}, {OP_PT_PATTERN_BREAK, 0x05}, 0, false, 2, 5},
        {"D then B", {OP_PT_PATTERN_BREAK, 0x05}, {OP_PT_POSITION_JUMP, 2}, 0, false, 2, 0},
    };
    for (const JumpCase& c : cases) {
        Song song(2, 3, 2);
        song.at(0, 1, 0, c.channel0);
        song.at(0, 1, 1, c.channel1);
        start_player(song.build());
        restart_when_done = c.restart;
        const auto frames = run_ticks(4);  // rows 0 and 1
        EXPECT_EQ(player_finished(), 0) << c.name << ": the song goes on until the row change";
        EXPECT_EQ(frames.back().row, 1) << c.name;
        player_tick();
        EXPECT_EQ(player_finished(), c.finished ? 1 : 0) << c.name;
        if (!c.finished) {
            EXPECT_EQ(song_position, c.position) << c.name;
            EXPECT_EQ(pattern_row, c.row) << c.name;
        }
    }
}

TEST(PositionJump, JumpToPositionZeroShowsTheJumpingRowUntilTheRowChange)
{
    Song song(1, 1, 3);
    song.at(0, 5, 0, {OP_PT_POSITION_JUMP, 0});
    start_player(song.build());
    const auto frames = run_ticks(1000);
    EXPECT_EQ(player_finished(), 0);
    for (int i = 15; i < 18; ++i) {
        EXPECT_EQ(frames[i].position, 0) << i;
        EXPECT_EQ(frames[i].row, 5) << i;
    }
    EXPECT_EQ(frames[18].position, 0);
    EXPECT_EQ(frames[18].row, 0);
}

// D64, D70, D100 and the clamped DFF name rows no pattern has.
TEST(PatternBreak, BreakPastThePatternEndStartsTheNextPatternAtRowZero)
{
    for (uint8_t param : {0x64, 0x70, 0xA0, 0xFF}) {
        Song song(1, 3, 1);
        song.at(0, 0, 0, {OP_PT_PATTERN_BREAK, param});
        song.at(1, 0, 0, {OP_INSTRUMENT, 0, OP_NOTE, 48});
        start_player(song.build());
        const Rows rows = rows_played(run_ticks(4));
        EXPECT_EQ(rows, (Rows{{0, 0}, {1, 0}, {1, 1}, {1, 2}})) << std::hex << int(param);
    }
}

// Marks every row of a song's channel with a note of its own (note 40 +
// row), so that the rows the player fetched can be read off the voice.
constexpr uint8_t MARKER_NOTE = 40;

void mark_rows(Song& song, uint16_t patterns, uint8_t channel)
{
    for (uint16_t p = 0; p < patterns; ++p)
        for (uint16_t r = 0; r < 64; ++r)
            song.at(p, r, channel, {OP_INSTRUMENT, 0, OP_NOTE, uint8_t(MARKER_NOTE + r)});
}

std::vector<int> fetched_rows(const std::vector<TickFrame>& frames, uint8_t channel)
{
    std::vector<int> rows;
    for (const TickFrame& frame : frames) {
        const VoiceFrame& voice = frame.voices[channel];
        if (!voice.started)
            continue;
        int row = -1;
        for (int r = 0; r < 64; ++r)
            if (voice.frequency == hz(note_period(uint8_t(MARKER_NOTE + r), 0, 8363)))
                row = r;
        rows.push_back(row);
    }
    return rows;
}

TEST(PatternLoop, RepeatsThePartFromTheMarkedRow)
{
    struct LoopCase {
        const char* name;
        std::vector<std::tuple<int, int, int, uint8_t>> cells;  // pattern, row, channel, Exy
        std::vector<uint8_t> order;
        std::vector<int> expected;  // rows fetched in the last position
    };
    const LoopCase cases[] = {
        {"E60 on one channel is no mark for another", {{0, 1, 0, 0x60}, {0, 3, 1, 0x62}}, {0},
         {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 4}},
        {"E61 without E60 goes back to row 0", {{0, 2, 0, 0x61}}, {0}, {0, 1, 2, 0, 1, 2, 3}},
        {"E60 on row 0", {{0, 0, 0, 0x60}, {0, 1, 0, 0x61}}, {0}, {0, 1, 0, 1, 2}},
        {"E62 on two channels in one row", {{0, 2, 0, 0x62}, {0, 2, 1, 0x62}}, {0},
         {0, 1, 2, 0, 1, 2, 0, 1, 2, 3}},
        {"a loop nested in another channel's", {{0, 0, 0, 0x60}, {0, 3, 0, 0x61}, {0, 1, 1, 0x60}, {0, 2, 1, 0x61}},
         {0}, {0, 1, 2, 1, 2, 3, 0, 1, 2, 1, 2, 3, 4}},
        {"loops overlapping on two channels", {{0, 0, 0, 0x60}, {0, 2, 0, 0x61}, {0, 1, 1, 0x60}, {0, 3, 1, 0x61}},
         {0}, {0, 1, 2, 0, 1, 2, 3, 1, 2, 0, 1, 2, 3, 4}},
        {"the mark lasts across patterns", {{0, 5, 0, 0x60}, {1, 2, 0, 0x61}}, {0, 1},
         {0, 1, 2, 5, 6}},
    };
    for (const LoopCase& c : cases) {
        Song song(3, 2, 2);
        song.order(c.order);
        mark_rows(song, 2, 2);
        for (auto [p, r, ch, param] : c.cells)
            song.at(uint16_t(p), uint16_t(r), uint8_t(ch), {OP_PT_EXTENDED, param});
        start_player(song.build());
        const bool second_pattern = c.order.size() > 1;
        std::vector<int> rows = fetched_rows(
            run_ticks(2 * uint32_t(c.expected.size() + (second_pattern ? 64 : 0))), 2);
        if (second_pattern)
            rows.erase(rows.begin(), rows.begin() + 64);
        EXPECT_EQ(rows, c.expected) << c.name;
    }
}

TEST(PatternLoop, LoopToRowZeroInsideAPatternDelayStaysInThePattern)
{
    // The loop acts once in the delayed row and jumps when the delay is over.
    Song song(2, 2, 1);
    mark_rows(song, 2, 1);
    song.at(0, 0, 0, {OP_PT_EXTENDED, 0x60});
    song.at(0, 1, 0, {OP_PT_EXTENDED, 0x61, OP_PT_EXTENDED, 0xE1});
    start_player(song.build());
    const auto frames = run_ticks(12);
    for (const TickFrame& frame : frames)
        EXPECT_EQ(frame.position, 0);
    const std::vector<int> rows = fetched_rows(frames, 1);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], 1);
    EXPECT_EQ(rows[2], 0);
}

// Scream Tracker loops (SBx, loaded as E6x): one mark and count for all
// channels, cleared at every new pattern; a loop that has played out moves
// the mark behind itself; a loop jump holds back a jump or break of its row.
TEST(PatternLoop, ScreamTrackerLoopsShareOneStateThatEachPatternStartsAfresh)
{
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, int, Cell>> cells;  // pattern, row, channel, cell
        std::vector<uint8_t> order;
        Rows expected;
    };
    const Cell sb0 = {OP_PT_EXTENDED, 0x60}, sb1 = {OP_PT_EXTENDED, 0x61};
    const Case cases[] = {
        {"SB1 twice in one pattern", {{0, 1, 0, sb1}, {0, 3, 1, sb1}}, {0},
         {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 2}, {0, 3}, {0, 4}}},
        {"SB0 on one channel marks for another", {{0, 1, 0, sb0}, {0, 2, 1, sb1}}, {0},
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}}},
        {"the next pattern starts its loop at row 0", {{0, 3, 0, sb0}, {1, 1, 0, sb1}}, {0, 1},
         {{1, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 2}}},
        {"SB1 with B01 on its row", {{0, 1, 0, sb1}, {0, 1, 1, {OP_PT_POSITION_JUMP, 1}}}, {0, 0},
         {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {"SB1 with C05 on its row", {{0, 1, 0, sb1}, {0, 1, 1, {OP_PT_PATTERN_BREAK, 0x05}}}, {0, 0},
         {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 5}, {1, 6}}},
    };
    for (const Case& c : cases) {
        Song song(2, 2, 1);
        song.order(c.order);
        for (const auto& [p, r, ch, cell] : c.cells)
            song.at(uint16_t(p), uint16_t(r), uint8_t(ch), cell);
        take_scream_tracker_order(song.build()->rules);
        start_player(&song.module());
        const size_t first_pattern_rows = c.expected[0].first == 1 ? 64 : 0;
        Rows rows = rows_played(run_ticks(uint32_t(first_pattern_rows + c.expected.size())));
        rows.erase(rows.begin(), rows.begin() + long(first_pattern_rows));
        EXPECT_EQ(rows, c.expected) << c.name;
    }
}

// Scream Tracker order lists keep their "+++" markers: the song passes over
// them, and position numbers are the file's own.
TEST(OrderMarkers, SkipMarkersArePassedOverAndJumpTargetsCountThem)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> order;
        bool scream_tracker_order;
        Cell row0;
        Rows expected;  // (position, row) of the first two rows after row 0 of position 0
    };
    const uint8_t skip = POSITION_SKIP;
    const Cell to_end = {OP_PT_PATTERN_BREAK, 0x00};
    const Case cases[] = {
        {"the next position", {0, skip, skip, 1}, true, to_end, {{3, 0}, {3, 1}}},
        {"B03 names the file's position", {0, skip, skip, 1}, true, {OP_PT_POSITION_JUMP, 3}, {{3, 0}, {3, 1}}},
        {"B01 lands on a marker", {0, skip, 1, 0}, true, {OP_PT_POSITION_JUMP, 1}, {{2, 0}, {2, 1}}},
        {"markers at the end end the song", {0, skip, skip}, true, to_end, {}},
        {"a Protracker song passes over 254, a missing pattern", {0, skip, 1}, false, to_end, {{2, 0}, {2, 1}}},
    };
    for (const Case& c : cases) {
        Song song(1, 2, 1);
        song.order(c.order);
        song.at(0, 0, 0, c.row0);
        Module* module = song.build();
        if (c.scream_tracker_order)
            take_scream_tracker_order(module->rules);
        start_player(&song.module());
        std::vector<TickFrame> frames;
        for (int i = 0; i < 3 && !player_finished(); ++i) {
            frames.push_back(run_tick());
            if (player_finished())
                frames.pop_back();  // the tick that ends the song plays nothing
        }
        const Rows rows = rows_played(frames);
        ASSERT_FALSE(rows.empty()) << c.name;
        EXPECT_EQ(Rows(rows.begin() + 1, rows.end()), c.expected) << c.name;
        EXPECT_EQ(player_finished(), c.expected.empty() ? 1 : 0) << c.name;
    }
}

TEST(OrderMarkers, PositionKeysPassOverMarkersAndASongOfMarkersIsOver)
{
    Song song(1, 2, 1);
    song.order({POSITION_SKIP, 0, POSITION_SKIP, 1, POSITION_SKIP});
    take_scream_tracker_order(song.build()->rules);
    start_player(&song.module());
    EXPECT_EQ(run_tick().position, 1);
    player_next_position();
    EXPECT_EQ(run_tick().position, 3);
    player_previous_position();
    EXPECT_EQ(run_tick().position, 1);
    player_previous_position();  // over the first marker to the last position that plays
    EXPECT_EQ(run_tick().position, 3);

    Song markers(1, 1, 1);
    markers.order({POSITION_SKIP, POSITION_SKIP});
    take_scream_tracker_order(markers.build()->rules);
    start_player(&markers.module());
    restart_when_done = 1;
    player_tick();
    EXPECT_EQ(player_finished(), 1);
}

// Ticks the player until the song is over or first starts over, at most
// limit ticks; returns the ticks that played before that.
uint32_t ticks_until_end_or_restart(uint32_t limit)
{
    uint32_t played = 0;
    while (played < limit) {
        player_tick();
        if (player_finished() || player_restart_count() != 0)
            break;
        ++played;
    }
    return played;
}

}  // namespace

// The song comes back to a played row by a jump, a break or the end of the
// order list with /r; loops, delays and the position keys are no restart.
TEST(SongRestart, CountsComingBackToAPlayedRowOnly)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, Cell>> rows;  // (row, cell) on channel 0 of pattern 0
        uint16_t restart_when_done;
        uint32_t ticks;       // played before the restart, or the limit
        uint16_t restarts;    // after the limit or at the restart
        bool finished;
    };
    const Case cases[] = {
        {"B00 on row 3", {{3, {OP_PT_POSITION_JUMP, 0}}}, 0, 4 * 6, 1, false},
        {"B00 with D05 on row 9", {{9, {OP_PT_POSITION_JUMP, 0, OP_PT_PATTERN_BREAK, 0x05}}}, 0, 10 * 6, 1, false},
        {"the end of the order list", {}, 0, 2 * 64 * 6, 0, true},
        {"the end of the order list with /r", {}, 1, 2 * 64 * 6, 1, false},
        {"a pattern loop", {{1, {OP_PT_EXTENDED, 0x60}}, {2, {OP_PT_EXTENDED, 0x63}}}, 0, 2 * 64 * 6 + 6 * 6, 0, true},
        {"a pattern delay", {{1, {OP_PT_EXTENDED, 0xE3}}}, 0, 2 * 64 * 6 + 3 * 6, 0, true},
        {"a break to a row not played yet", {{1, {OP_PT_PATTERN_BREAK, 0x16}}}, 0, (2 + 48) * 6, 0, true},
        // The record holds the last position's last rows like any others.
        {"B01 with D48 to the last position's rows 48 to 63", {{0, {OP_PT_POSITION_JUMP, 1, OP_PT_PATTERN_BREAK, 0x48}}},
         1, (1 + 16) * 6, 1, false},
    };
    for (const Case& c : cases) {
        Song song(1, 2);
        song.order({0, 1});
        for (const auto& [row, cell] : c.rows)
            song.at(0, row, 0, cell);
        start_player(song.build());
        restart_when_done = c.restart_when_done;
        EXPECT_EQ(ticks_until_end_or_restart(10000), c.ticks) << c.name;
        EXPECT_EQ(player_restart_count(), c.restarts) << c.name;
        EXPECT_EQ(player_finished(), c.finished ? 1 : 0) << c.name;
    }
}

TEST(SongRestart, PositionKeysAreNoRestartAndInitClearsTheCount)
{
    Song song(1, 2);
    song.order({0, 1});
    start_player(song.build());
    run_ticks(7);
    player_next_position();
    run_ticks(7);
    player_previous_position();  // back to the played row 0 of position 0
    run_ticks(7);
    EXPECT_EQ(player_restart_count(), 0);
    EXPECT_EQ(song_position, 0);

    song.at(0, 0, 0, {OP_PT_POSITION_JUMP, 0});
    start_player(song.build());
    run_ticks(13);
    EXPECT_EQ(player_restart_count(), 2);
    start_player(song.build());
    EXPECT_EQ(player_restart_count(), 0);
}

namespace {

// The tick counts at which the restart count went up, over `ticks` ticks.
std::vector<uint32_t> restart_ticks(uint32_t ticks)
{
    std::vector<uint32_t> at;
    uint16_t restarts = player_restart_count();
    for (uint32_t t = 0; t < ticks && !player_finished(); ++t) {
        player_tick();
        if (player_restart_count() != restarts) {
            restarts = player_restart_count();
            at.push_back(t);
        }
    }
    return at;
}

}  // namespace

// A Protracker loop count runs on across a break: E61 beside D00 sets the
// count and the break wins, so the second pass through pattern 0 plays out
// the count and the song is back in the state it began in only after two
// passes. Rows it played in another loop state are no restart.
TEST(SongRestart, ALoopCountRunningAcrossABreakTakesTwoPassesToComeRound)
{
    Song song(2, 2, 1);
    song.order({0, 1});
    song.at(0, 0, 0, {OP_PT_EXTENDED, 0x60});
    song.at(0, 2, 0, {OP_PT_EXTENDED, 0x61});
    song.at(0, 2, 1, {OP_PT_PATTERN_BREAK, 0x00});
    song.at(1, 1, 0, {OP_PT_POSITION_JUMP, 0});
    start_player(song.build());
    const Rows pass = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}};
    Rows expected = pass;
    expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_EQ(ticks_until_end_or_restart(100), expected.size());
    start_player(&song.module());
    EXPECT_EQ(rows_played(run_ticks(uint32_t(expected.size()))), expected);
}

// Each round counts once: the record starts afresh at every restart, so the
// breaks of a later round land on rows of the round before without counting.
TEST(SongRestart, EveryRoundCountsOnceWhateverItsBreaksLandOn)
{
    Song song(1, 3, 1);
    song.order({0, 1, 2});
    song.at(0, 3, 0, {OP_PT_PATTERN_BREAK, 0x05});  // to row 5 of position 1
    song.at(1, 8, 0, {OP_PT_PATTERN_BREAK, 0x02});  // to row 2 of position 2
    song.at(2, 4, 0, {OP_PT_POSITION_JUMP, 0});
    const uint32_t round = 4 + 4 + 3;
    start_player(song.build());
    EXPECT_EQ(restart_ticks(4 * round), (std::vector<uint32_t>{round, 2 * round, 3 * round}));

    // The same with /r at the end of the order list instead of B00.
    song.at(2, 4, 0, {});
    song.at(2, 63, 0, {OP_PT_PATTERN_BREAK, 0x00});
    start_player(song.build());
    restart_when_done = 1;
    const uint32_t wrapped = 4 + 4 + 62;
    EXPECT_EQ(restart_ticks(3 * wrapped + 1), (std::vector<uint32_t>{wrapped, 2 * wrapped, 3 * wrapped}));
}

// After '-' the song plays on from the position the key chose: going on
// from there onto rows it played before is ordinary play, no restart.
TEST(SongRestart, OrdinaryPlayAfterAPositionKeyIsNoRestart)
{
    Song song(1, 2, 1);
    song.order({0, 1});
    song.at(1, 10, 0, {OP_PT_POSITION_JUMP, 1});  // comes back to row 0 of position 1
    start_player(song.build());
    run_ticks(64 + 5);
    player_previous_position();
    const std::vector<uint32_t> restarts = restart_ticks(3 * 64);
    // Position 0 again, position 1 up to row 10, then the jump to row 0 of
    // position 1, played since the key: the first restart.
    EXPECT_EQ(restarts.front(), 64u + 11);
}

// A pattern delay in a row with a break or jump: Protracker plays the row
// after the target row, Scream Tracker 3 the target row itself.
TEST(PatternDelay, ABreakOrJumpInADelayedRowLandsAfterItsTargetUnderProtracker)
{
    struct Case {
        const char* name;
        Cell row3;
        PlaybackRules rules;
        std::pair<int, int> landing;  // the first row after the delayed row 3
    };
    const Case cases[] = {
        {"D05 with EE2", {OP_PT_PATTERN_BREAK, 0x05, OP_PT_EXTENDED, 0xE2}, PROTRACKER_RULES, {1, 6}},
        {"B01 with EE1", {OP_PT_POSITION_JUMP, 1, OP_PT_EXTENDED, 0xE1}, PROTRACKER_RULES, {1, 1}},
        {"B01 and D07 with EE1", {OP_PT_POSITION_JUMP, 1, OP_PT_PATTERN_BREAK, 0x07, OP_PT_EXTENDED, 0xE1},
         PROTRACKER_RULES, {1, 8}},
        {"D63 with EE1: past the end, the first row", {OP_PT_PATTERN_BREAK, 0x63, OP_PT_EXTENDED, 0xE1},
         PROTRACKER_RULES, {1, 0}},
        {"EE0 is no delay", {OP_PT_PATTERN_BREAK, 0x05, OP_PT_EXTENDED, 0xE0}, PROTRACKER_RULES, {1, 5}},
        {"D05 with EE2 in Scream Tracker", {OP_PT_PATTERN_BREAK, 0x05, OP_PT_EXTENDED, 0xE2}, SCREAM_TRACKER_RULES,
         {1, 5}},
    };
    for (const Case& c : cases) {
        Song song(1, 2, 1);
        song.order({0, 1});
        song.at(0, 3, 0, c.row3);
        song.build()->rules = c.rules;
        start_player(&song.module());
        const Rows rows = rows_played(run_ticks(8));
        const auto delayed_row = [](const std::pair<int, int>& row) { return row == std::pair<int, int>{0, 3}; };
        const auto landing = std::find_if_not(rows.begin() + 3, rows.end(), delayed_row);
        ASSERT_NE(landing, rows.end()) << c.name;
        EXPECT_EQ(*landing, c.landing) << c.name;
    }

    // A position key during the delay goes to row 0 of its position.
    Song song(1, 2, 1);
    song.order({0, 1});
    song.at(0, 3, 0, {OP_PT_PATTERN_BREAK, 0x05, OP_PT_EXTENDED, 0xE4});
    start_player(song.build());
    run_ticks(5);
    player_next_position();
    EXPECT_EQ(rows_played(run_ticks(1)), (Rows{{1, 0}}));
}

// Without heap for the record of played rows the song still ends where it
// would start over: every landing counts as a restart.
TEST(SongRestart, WithoutMemoryForTheRecordEveryLandingIsARestart)
{
    Song song(1, 2, 1);
    song.order({0, 1});
    song.at(0, 3, 0, {OP_PT_PATTERN_BREAK, 0x10});  // to row 10
    host_heap_fail_after(0);
    start_player(song.build());
    host_heap_fail_after(-1);
    EXPECT_EQ(ticks_until_end_or_restart(1000), 4u);
    start_player(&song.module());
    EXPECT_EQ(ticks_until_end_or_restart(1000), 4u + 54) << "the song ends by itself";
    player_stop();
}
