#include <gtest/gtest.h>

#include "player/periods.h"
#include "player/player.h"
#include "song.h"

namespace {

struct PeriodCase {
    uint8_t note;
    int8_t transpose;
    uint16_t rate;
    uint16_t period;
};

TEST(NotePeriod, FollowsTheSemitoneScaleAndTheRate)
{
    const PeriodCase cases[] = {
        {48, 0, 8363, 1712},   // middle C at the reference rate
        {60, 0, 8363, 856},    // one octave up halves the period
        {57, 0, 8363, 1016},   // A of octave 4
        {48, 0, 16726, 856},   // twice the rate halves the period
        {47, 1, 8363, 1712},   // transpose is added before the octave split
        {49, -1, 8363, 1712},
        {0, 0, 8363, 27392},
        {108, 0, 8363, 53},
        {0, 0, 3000, 10823},   // the low 16 bits of a quotient above 65535
        {48, 0, 0, 4242},      // a sample without a rate
        {0, 0, 0, 4242},
    };
    for (const PeriodCase& c : cases)
        EXPECT_EQ(note_period(c.note, c.transpose, c.rate), c.period)
            << "note " << int(c.note) << " transpose " << int(c.transpose) << " rate " << c.rate;
}

TEST(NotePeriod, EverySemitoneOfTheScale)
{
    // The Protracker periods of C to B: octave 4 at the reference rate plays
    // them unchanged, octave 0 sixteen times as long.
    const uint16_t protracker[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
    for (uint8_t s = 0; s < 12; ++s) {
        EXPECT_EQ(note_period(uint8_t(48 + s), 0, 8363), protracker[s]) << "semitone " << int(s);
        EXPECT_EQ(note_period(s, 0, 8363), 16 * protracker[s]) << "semitone " << int(s);
    }
}

TEST(NotePeriod, NotesPastEitherEndOfTheScaleClampToIt)
{
    const uint16_t lowest = note_period(0, 0, 8363);
    const uint16_t highest = note_period(127, 0, 8363);
    EXPECT_EQ(note_period(5, -10, 8363), lowest);
    EXPECT_EQ(note_period(0, -128, 8363), lowest);
    EXPECT_EQ(note_period(120, 20, 8363), highest);
    EXPECT_EQ(note_period(200, 0, 8363), highest);
    EXPECT_EQ(note_period(255, 127, 8363), highest);
    EXPECT_LT(highest, note_period(126, 0, 8363));
}

TEST(OutputPeriod, IsClampedBeforeTheFrequencyIsWorkedOut)
{
    struct Case { uint8_t note; uint32_t frequency; } cases[] = {
        {48, 8363},      // 14318184 / 1712
        {0, 1789},       // 27392 clamps to 8000
        {108, 270154},   // 53 stays
        {127, 357954},   // below 40 clamps to 40
    };
    for (const auto& c : cases) {
        Song song(1);
        song.at(0, 0, 0, {OP_INSTRUMENT, 0, OP_NOTE, c.note});
        start_player(song.build());
        const TickFrame frame = run_tick();
        EXPECT_EQ(frame.voices[0].frequency, c.frequency) << "note " << int(c.note);
    }
}

}  // namespace
