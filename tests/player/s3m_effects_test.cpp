// The S3M operations, one table per family, checked tick by tick on what
// reaches the voice.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "player/player.h"
#include "song.h"

namespace {

TEST(S3mVolume, VolumeSlideRules)
{
    // Each case gives a speed, its rows and the expected volume tick by tick, starting from 32.
    // One zero nibble means a plain slide, here applied on tick 0 too: D0F goes 17, 2, then stops
    // at 0. An F beside another non-zero nibble means a fine slide, once per row. DFF fits both
    // directions and resolves to down, 32 - 15 = 17. Two other non-zero nibbles do nothing.
    check_effect_table({
        {"D0F slides down on every tick", 4, {with_note({OP_S3M_VOLSLIDE, 0x0F})}, {17, 2, 0, 0}},
        {"D20 slides up on every tick", 4, {with_note({OP_S3M_VOLSLIDE, 0x20})}, {34, 36, 38, 40}},
        {"DF0 slides up by 15 on every tick", 4, {with_note({OP_S3M_VOLSLIDE, 0xF0})}, {47, 62, 64, 64}},
        {"DFF is a fine slide down by 15", 4, {with_note({OP_S3M_VOLSLIDE, 0xFF})}, {17, 17, 17, 17}},
        {"DF3 is a fine slide down", 4, {with_note({OP_S3M_VOLSLIDE, 0xF3})}, {29, 29, 29, 29}},
        {"D8F is a fine slide up", 4, {with_note({OP_S3M_VOLSLIDE, 0x8F})}, {40, 40, 40, 40}},
        {"D23 does nothing", 4, {with_note({OP_S3M_VOLSLIDE, 0x23})}, {32, 32, 32, 32}},
        {"D00 repeats the last slide", 4, {with_note({OP_S3M_VOLSLIDE, 0x02}), {OP_S3M_VOLSLIDE, 0x00}},
         {30, 28, 26, 24, 22, 20, 18, 16}},
        {"fine slides repeat once per row", 2, {with_note({OP_S3M_VOLSLIDE, 0x4F}), {OP_S3M_VOLSLIDE, 0x00}},
         {36, 36, 40, 40}},
    }, Measure::VOLUME);
}

TEST(S3mVolume, TremorRunsOnAcrossRows)
{
    // Each nibble counts one more than its value, so I00 is one tick on and one off, and I21 is
    // three on and two off. At speed 4 the off phase of I21 is cut by the row end: its second
    // silent tick falls on tick 0 of the next row unless an instrument there starts the cycle
    // again.
    check_effect_table({
        {"I00 alternates", 4, {with_note({OP_S3M_TREMOR, 0x00})}, {32, 0, 32, 0}},
        {"I21 is 3 on, 2 off", 8, {with_note({OP_S3M_TREMOR, 0x21})}, {32, 32, 32, 0, 0, 32, 32, 32}},
        {"across rows", 4, {with_note({OP_S3M_TREMOR, 0x21}), {OP_S3M_TREMOR, 0x21}},
         {32, 32, 32, 0, 0, 32, 32, 32}},
        {"an instrument restarts it", 4, {with_note({OP_S3M_TREMOR, 0x21}), with_note({OP_S3M_TREMOR, 0x21})},
         {32, 32, 32, 0, 32, 32, 32, 0}},
    }, Measure::VOLUME);
}

TEST(S3mRetrigger, RestartsEveryIntervalAndChangesTheVolume)
{
    // The sample volume is 64 here. The restart on tick 0 leaves the volume alone and each later
    // one works on the previous result, rounding down: with code 6, 64 * 2 / 3 = 42, then 28, then
    // 18.
    check_effect_table({
        {"Q61 on 64", 4, {with_note({OP_S3M_RETRIG, 0x61})}, {64, 42, 28, 18}},
        {"QF1 on 64 stays 64", 4, {with_note({OP_S3M_RETRIG, 0xF1})}, {64, 64, 64, 64}},
        {"Q71 halves", 4, {with_note({OP_S3M_RETRIG, 0x71})}, {64, 32, 16, 8}},
        {"Q51 takes 16", 4, {with_note({OP_S3M_RETRIG, 0x51})}, {64, 48, 32, 16}},
        {"Q41 stops at 0", 4, {with_note({OP_S3M_RETRIG, 0x41}, 48), {OP_PT_SET_VOLUME, 0}}, {64, 56, 48, 40, 0}},
        {"Q90 changes the code only", 4, {with_note({OP_S3M_RETRIG, 0x02}), {OP_S3M_RETRIG, 0xA0}},
         {64, 64, 64, 64, 64, 64, 64, 64}},
        {"QA0 takes the code and keeps the interval", 4,
         {with_note({OP_PT_SET_VOLUME, 32, OP_S3M_RETRIG, 0x02}), {OP_S3M_RETRIG, 0xA0}},
         {32, 32, 32, 32, 32, 32, 34, 34}},
    }, Measure::VOLUME, 64);
    // Counting starts separates restarts from volume changes. After Q02 restarts on tick 2, the
    // next expiry falls on tick 0 of row 1 and stays silent, so the voice restarts two ticks
    // later. In the E92 case the start on tick 1 of row 1 comes from the count E92 left; Q03's own
    // interval applies after that.
    check_effect_table({
        {"Q02 every second tick but a row's first", 4, {with_note({OP_S3M_RETRIG, 0x02}), {OP_S3M_RETRIG, 0x00}},
         {1, 0, 1, 0, 0, 0, 1, 0}},
        {"Q50 without an interval does nothing", 4, {with_note({OP_S3M_RETRIG, 0x50})}, {1, 0, 0, 0}},
        {"shares the count with E9y", 3, {with_note({OP_PT_EXTENDED, 0x92}), {OP_S3M_RETRIG, 0x03}},
         {1, 0, 1, 0, 1, 0}},
    }, Measure::STARTED, 32, SCREAM_TRACKER_RULES);
}

TEST(S3mRetrigger, EveryVolumeCodeOnceFromTheSetVolume)
{
    // Qx1 at speed 2: tick 0 restarts without a change, tick 1 restarts with
    // code x applied once to the volume the row's Cxx set.
    struct Case { uint8_t code; uint8_t volume; int changed; };
    // Codes 1 to 5 subtract 1, 2, 4, 8 and 16, 9 to D add the same amounts, 6 and 7 scale by 2/3
    // and 1/2, E and F by 3/2 and 2, and 0 and 8 change nothing. The last eight cases hit the
    // limits: 10 - 16 ends at 0, and 50 * 3 / 2 = 75 ends at 64.
    const Case cases[] = {
        {0x0, 32, 32}, {0x1, 32, 31}, {0x2, 32, 30}, {0x3, 32, 28},
        {0x4, 32, 24}, {0x5, 32, 16}, {0x6, 32, 21}, {0x7, 32, 16},
        {0x8, 32, 32}, {0x9, 32, 33}, {0xA, 32, 34}, {0xB, 32, 36},
        {0xC, 32, 40}, {0xD, 32, 48}, {0xE, 32, 48}, {0xF, 32, 64},
        {0x5, 10, 0},  {0x3, 3, 0},   {0x7, 1, 0},   {0x6, 1, 0},
        {0xD, 60, 64}, {0xE, 50, 64}, {0xB, 62, 64}, {0x9, 64, 64},
    };
    std::vector<EffectCase> table;
    std::vector<std::string> names;
    // Fill this vector completely before taking a c_str() from it: a later push_back could move
    // the strings and invalidate pointers already handed out.
    for (const Case& c : cases)
        names.push_back("code " + std::to_string(c.code) + " on " + std::to_string(c.volume));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        table.push_back({names[i].c_str(), 2,
                         {with_note({OP_PT_SET_VOLUME, c.volume, OP_S3M_RETRIG, uint8_t(c.code << 4 | 1)})},
                         {c.volume, c.changed}});
    }
    check_effect_table(table, Measure::VOLUME);
}

TEST(S3mRetrigger, RestartOnTickZeroKeepsTheVolume)
{
    // Q92 (+1): the countdown falls on tick 0 of row 1, where the voice
    // restarts without a volume change; the later restarts add 1 each.
    check_effect_table({
        {"Q92 across rows", 4, {with_note({OP_S3M_RETRIG, 0x92}), {OP_S3M_RETRIG, 0x92}},
         {32, 32, 33, 33, 33, 33, 34, 34}},
    }, Measure::VOLUME);
}

TEST(S3mPitch, SlidesFineExtraFineAndMemory)
{
    // Values are periods, so a larger number is a lower pitch. Plain and fine slides move 4 per
    // unit, extra fine ones 1: EF3 adds 12, EE3 adds 3. The memory holds the parameter, not the
    // direction, so E00 after FF2 goes back down by 8.
    check_effect_table({
        {"E03 down by 12 on each later tick", 4, {with_note({OP_S3M_PORTA_DOWN, 0x03})}, {1712, 1724, 1736, 1748}},
        {"F03 up by 12 on each later tick", 4, {with_note({OP_S3M_PORTA_UP, 0x03})}, {1712, 1700, 1688, 1676}},
        {"EF3 down by 12 once", 4, {with_note({OP_S3M_PORTA_DOWN, 0xF3})}, {1724, 1724, 1724, 1724}},
        {"EE3 down by 3 once", 4, {with_note({OP_S3M_PORTA_DOWN, 0xE3})}, {1715, 1715, 1715, 1715}},
        {"FF2 up by 8 once", 2, {with_note({OP_S3M_PORTA_UP, 0xF2})}, {1704, 1704}},
        {"FE2 up by 2 once", 2, {with_note({OP_S3M_PORTA_UP, 0xE2})}, {1710, 1710}},
        {"E00 repeats the last slide of either direction", 2,
         {with_note({OP_S3M_PORTA_UP, 0xF2}), {OP_S3M_PORTA_DOWN, 0x00}, {OP_S3M_PORTA_UP, 0x00}},
         {1704, 1704, 1712, 1712, 1704, 1704}},
        {"F00 repeats a plain slide", 3, {with_note({OP_S3M_PORTA_UP, 0x01}), {OP_S3M_PORTA_UP, 0x00}},
         {1712, 1708, 1704, 1704, 1700, 1696}},
    }, Measure::FREQUENCY);
}

TEST(S3mSpeed, SpeedAndTempo)
{
    struct Case { const char* name; Cell cell; uint16_t speed; uint8_t tempo; };
    const Case cases[] = {
        {"A00 does nothing", {OP_S3M_SET_SPEED, 0}, 6, 125},
        {"A03", {OP_S3M_SET_SPEED, 3}, 3, 125},
        {"AFF", {OP_S3M_SET_SPEED, 0xFF}, 255, 125},
        {"T50", {OP_S3M_SET_TEMPO, 0x50}, 6, 0x50},
        {"T21", {OP_S3M_SET_TEMPO, 0x21}, 6, 0x21},
    };
    for (const Case& c : cases) {
        Song song(1, 1, 6);
        song.at(0, 0, 0, c.cell);
        start_player(song.build());
        // The command acts on the first tick of its row, so one tick is enough before reading the
        // player's globals.
        run_tick();
        EXPECT_EQ(speed, c.speed) << c.name;
        EXPECT_EQ(tempo, c.tempo) << c.name;
    }
}

TEST(S3mSpeed, A01MakesEveryTickARowChange)
{
    Song song(1, 1, 6);
    song.at(0, 0, 0, {OP_S3M_SET_SPEED, 1});
    start_player(song.build());
    // The new speed already governs the row that sets it. If it waited for the next row, row 0
    // would last six ticks and these frames would all show row 0.
    const auto frames = run_ticks(5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(frames[i].row, i);
        EXPECT_EQ(frames[i].tick, 0);
    }
}

TEST(S3mSpeed, SpeedAndTempoAreIgnoredWhileAPatternDelayRepeatsTheRow)
{
    struct Case { const char* name; uint8_t opcode; uint8_t param; };
    const Case cases[] = {
        {"A03", OP_S3M_SET_SPEED, 0x03},
        {"T60", OP_S3M_SET_TEMPO, 0x60},
    };
    for (const Case& c : cases) {
        Song song(1, 1, 2);
        song.at(0, 0, 0, {OP_PT_EXTENDED, 0xE1, c.opcode, c.param});
        start_player(song.build());
        // The first pass must change the value; otherwise the later checks would also pass for a
        // command that never works.
        run_tick();
        if (c.opcode == OP_S3M_SET_SPEED) {
            EXPECT_EQ(speed, c.param) << c.name;
        } else {
            EXPECT_EQ(tempo, c.param) << c.name;
        }
        // Put both back: if the repeat acted again, one would change once more.
        speed = 2;
        tempo = 125;
        // At speed 2 the row and its one repeat take four ticks. One has run, so these three
        // finish the first pass and cover the whole repeat.
        run_ticks(3);
        EXPECT_EQ(speed, 2) << c.name;
        EXPECT_EQ(tempo, 125) << c.name;
    }
}

}  // namespace
