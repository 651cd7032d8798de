// The song-length walk and the timing decision it serves: how long a song
// lasts as the card's timer ticks it, and whether a song marked by the MOD
// loader plays VBlank-timed (every Fxx a speed, the tempo 125).
#include <gtest/gtest.h>

#include "player/player.h"
#include "player/song_length.h"
#include "player/song_timing.h"
#include "song.h"

namespace {

// Seconds of a walk, for comparisons with a margin.
double seconds(const SongLength& length)
{
    return length.timer_units * double(TIMER_UNIT_US) / 1e6;
}

// One pattern at speed 6: 64 rows of 6 ticks, each 2.5 s / 125.
constexpr double PATTERN_AT_125_S = 64 * 6 * 2.5 / 125;

}  // namespace

TEST(SongLength, WalksToTheEndOrTheFirstStartOverAsTheTimerTicks)
{
    struct Case {
        const char* name;
        std::vector<Cell> row_63;  // channel 0's last row of pattern 1
        double expected_s;
        uint8_t end;
    };
    const Case cases[] = {
        {"two patterns, then the end", {}, 2 * PATTERN_AT_125_S, SONG_FINISHED},
        {"a jump back to the start", {{OP_PT_POSITION_JUMP, 0}}, 2 * PATTERN_AT_125_S, SONG_STARTS_OVER},
        // The tempo change takes effect from the tick after the one it is read in.
        {"tempo 250 for the last row", {{OP_PT_SET_SPEED, 250}}, 2 * PATTERN_AT_125_S - 5 * 2.5 / 250,
         SONG_FINISHED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Song song(1, 2);
        for (const Cell& cell : c.row_63)
            song.at(1, 63, 0, cell);
        const SongLength length = song_length(song.build());
        EXPECT_EQ(length.end, c.end);
        EXPECT_NEAR(seconds(length), c.expected_s, 0.01 * c.expected_s);
        EXPECT_EQ(song_length_ms(length), uint32_t(uint64_t(length.timer_units) * TIMER_UNIT_US / 1000));
    }
}

TEST(SongLength, StopsAtItsTimeLimitAndLeavesThePlayerToStartAfresh)
{
    Song song(1, 2);
    Module* module = song.build();
    const SongLength whole = song_length(module);
    const SongLength cut = song_length(module, whole.timer_units - 1);
    EXPECT_EQ(cut.end, SONG_AT_LIMIT);
    EXPECT_LT(cut.timer_units, whole.timer_units);
    EXPECT_EQ(song_length(module, whole.timer_units).end, SONG_FINISHED);

    // 128 plays of rows held 16 times at speed 31: some 4 million ticks,
    // past the walk's limit.
    Song slow(2, 1);
    slow.at(0, 0, 0, {OP_PT_SET_SPEED, 0x1F});
    for (uint16_t row = 0; row < 64; ++row)
        slow.at(0, row, 1, {OP_PT_EXTENDED, 0xEF});
    slow.order(std::vector<uint8_t>(128, 0));
    EXPECT_EQ(song_length(slow.build()).end, SONG_AT_LIMIT);

    // The player starts the next song from its first row as ever.
    start_player(module);
    const TickFrame first = run_tick();
    EXPECT_EQ(first.position, 0);
    EXPECT_EQ(first.row, 0);
    EXPECT_EQ(first.tempo, 125);
}

namespace {

// Speed 31 from row 0, then F20 at row 1, in `positions` plays of one
// pattern. Read with tempi, row 1 on plays at tempo 32 (155 s a pattern);
// read with every Fxx as a speed, at speed 32 and tempo 125 (41 s).
Song& slow_song(Song& song, uint8_t positions, uint8_t tempo_parameter = 0x20)
{
    song.at(0, 0, 0, {OP_PT_SET_SPEED, 0x1F}).at(0, 1, 0, {OP_PT_SET_SPEED, tempo_parameter});
    song.order(std::vector<uint8_t>(positions, 0));
    return song;
}

bool decided_vblank(Song& song)
{
    Module* module = song.build();
    module->vblank_candidate = 1;
    decide_song_timing(module);
    EXPECT_EQ(module->vblank_candidate, 0) << "decided once";
    return module->rules.vblank_timing != 0;
}

}  // namespace

TEST(SongTiming, AMarkedSongIsVBlankTimedWhenLongWithTempiAndShorterWithout)
{
    {
        SCOPED_TRACE("618 s with tempi, 164 s without");
        Song song(1);
        EXPECT_TRUE(decided_vblank(slow_song(song, 4)));
    }
    {
        SCOPED_TRACE("463 s with tempi: under 8 minutes");
        Song song(1);
        EXPECT_FALSE(decided_vblank(slow_song(song, 3)));
    }
    {
        // Speed 1 then tempo 32, each row held 16 times: 7 plays last 555 s
        // with tempi, but 72 minutes at speed 32.
        SCOPED_TRACE("longer without tempi");
        Song song(2);
        song.at(0, 0, 0, {OP_PT_SET_SPEED, 0x01}).at(0, 1, 0, {OP_PT_SET_SPEED, 0x20});
        for (uint16_t row = 0; row < 64; ++row)
            song.at(0, row, 1, {OP_PT_EXTENDED, 0xEF});
        song.order(std::vector<uint8_t>(7, 0));
        EXPECT_FALSE(decided_vblank(song));
    }
}

TEST(SongTiming, AnUnmarkedSongIsLeftAsItsLoaderSetIt)
{
    Song long_song(1);
    Module* module = slow_song(long_song, 4).build();
    decide_song_timing(module);
    EXPECT_EQ(module->rules.vblank_timing, 0);

    Song startracker(1);
    startracker.rules([] { PlaybackRules r = PROTRACKER_RULES; r.vblank_timing = 1; return r; }());
    module = startracker.build();
    decide_song_timing(module);
    EXPECT_EQ(module->rules.vblank_timing, 1);
}

TEST(SongTiming, TheSwitchesNeitherChangeTheDecisionNorAreChangedByIt)
{
    for (const auto& [extended, restart] : {std::pair{0, 0}, {0, 1}, {1, 1}}) {
        SCOPED_TRACE(testing::Message() << "/x " << !extended << ", /r " << restart);
        Song song(1);
        slow_song(song, 4);
        Module* module = song.build();
        module->vblank_candidate = 1;
        extended_speed_enabled = uint16_t(extended);
        restart_when_done = uint16_t(restart);
        decide_song_timing(module);
        EXPECT_EQ(module->rules.vblank_timing, 1);
        EXPECT_EQ(extended_speed_enabled, extended);
        EXPECT_EQ(restart_when_done, restart);
    }
    extended_speed_enabled = 1;
    restart_when_done = 0;
}

TEST(SongTiming, AVBlankTimedSongTakesEveryFxxAsASpeed)
{
    for (const bool vblank : {false, true}) {
        SCOPED_TRACE(vblank ? "VBlank-timed" : "with tempi");
        Song song(1, 1, 6);
        song.at(0, 0, 0, {OP_PT_SET_SPEED, 0x40});
        PlaybackRules rules = PROTRACKER_RULES;
        rules.vblank_timing = vblank;
        song.rules(rules);
        start_player(song.build());
        const std::vector<TickFrame> frames = run_ticks(2);  // a tempo times the ticks after its own
        EXPECT_EQ(frames[1].speed, vblank ? 0x40 : 6);
        EXPECT_EQ(frames[1].tempo, vblank ? 125 : 0x40);
    }
}
