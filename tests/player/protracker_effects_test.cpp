// The Protracker effects, one table per family, checked tick by tick on what
// reaches the voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "player/flow.h"
#include "player/periods.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/protracker_effects.h"
#include "song.h"

namespace {

// Plays short songs through the player and compares the period, volume or voice start of
// successive ticks with values worked out by hand. A table case gives a name, a speed, one cell of
// opcode and parameter pairs per row, and the expected value for tick after tick, so at speed 4
// the fifth number belongs to the second row. Periods are four times the Protracker ones: C-2,
// note 48, is 1712. Tables that pass no rules expect Protracker's behaviour, while others name
// Scream Tracker's to pin down where the two differ. Tests that build a Song themselves read the
// player's globals directly, so start_player has to come before their first tick.
constexpr uint8_t EXT = OP_PT_EXTENDED;

// The parameter's two nibbles are semitones added on the second and third tick of a cycle: 0x37
// plays notes 48, 51 and 55, which are 1712, 1440 and 1140.
TEST(ProtrackerPitch, ArpeggioCyclesThroughTheThreeNotes)
{
    // The seventh value of the first case belongs to the empty second row and must be back at
    // 1712, so the last arpeggio step does not stick. In the 000 case the slide in the same cell
    // must still run, adding 4 on each later tick.
    check_effect_table({
        {"037", 6, {with_note({OP_PT_ARPEGGIO, 0x37}), {}}, {1712, 1440, 1140, 1712, 1440, 1140, 1712}},
        {"000 does nothing", 3, {with_note({OP_PT_ARPEGGIO, 0x00, OP_PT_PORTA_DOWN, 1})}, {1712, 1716, 1720}},
        {"after finetune", 3, {with_note({EXT, 0x58, OP_PT_ARPEGGIO, 0xC0})},
         {note_period(48, 0, 7895), note_period(60, 0, 7895), note_period(48, 0, 7895)}},
    }, Measure::FREQUENCY);
}

TEST(ProtrackerPitch, SetFinetuneRetunesTheChannelUntilTheNextInstrument)
{
    // E58 takes finetune -8 (7895 Hz) for its row's note. Under Protracker's
    // rules later notes without a sample number keep it; under Scream
    // Tracker's they are worked out at the sample's own rate. The arpeggio
    // keeps the channel's rate until an instrument brings the sample's back.
    const uint16_t low = note_period(48, 0, 7895);
    const uint16_t low_octave_up = note_period(60, 0, 7895);
    ASSERT_GT(low, 1712);
    const std::vector<Cell> rows{with_note({EXT, 0x58}), {OP_NOTE, 48}, {OP_PT_ARPEGGIO, 0xC0},
                                 with_note({OP_PT_ARPEGGIO, 0xC0})};
    const std::vector<Cell> slide{with_note({OP_PT_PORTA_DOWN, 0x10, EXT, 0x58})};
    check_effect_table({
        {"E58", 2, rows, {low, low, low, low, low, low_octave_up, 1712, 856}},
        {"E5y retunes its note once: the slide goes on", 3, slide, {low, low + 64, low + 128}},
    }, Measure::FREQUENCY);
    check_effect_table({
        {"E58", 2, rows, {low, low, 1712, 1712, low, low_octave_up, 1712, 856}},
        {"E5y acts on every tick of its row", 3, slide, {low, low, low}},
    }, Measure::FREQUENCY, 32, SCREAM_TRACKER_RULES);
}

// Slides stand still on a row's first tick, so the value that ends one row is repeated at the
// start of the next.
TEST(ProtrackerPitch, SlidesRememberTheirSpeedTimesFour)
{
    // The two slide families share one memory but store different things in it. 102 stores 2 * 4 =
    // 8, which an S3M slide with parameter 0 multiplies by 4 again: 1688 - 32 = 1656. The S3M
    // slide stores the plain 2, which 100 then subtracts as it is: 1688 - 2 = 1686. Storing both
    // in the same unit would break these two cases. Fine slides move once, on tick 0.
    check_effect_table({
        {"102 then 100", 4, {with_note({OP_PT_PORTA_UP, 0x02}), {OP_PT_PORTA_UP, 0x00}},
         {1712, 1704, 1696, 1688, 1688, 1680, 1672, 1664}},
        {"201 then 200", 4, {with_note({OP_PT_PORTA_DOWN, 0x01}), {OP_PT_PORTA_DOWN, 0x00}},
         {1712, 1716, 1720, 1724, 1724, 1728, 1732, 1736}},
        {"S3M slide reuses the Protracker memory as a raw value", 4,
         {with_note({OP_PT_PORTA_UP, 0x02}), {OP_S3M_PORTA_UP, 0x00}},
         {1712, 1704, 1696, 1688, 1688, 1656, 1624, 1592}},
        {"Protracker slide reuses the raw S3M memory", 4,
         {with_note({OP_S3M_PORTA_UP, 0x02}), {OP_PT_PORTA_UP, 0x00}},
         {1712, 1704, 1696, 1688, 1688, 1686, 1684, 1682}},
        {"E12 fine up once", 3, {with_note({EXT, 0x12})}, {1704, 1704, 1704}},
        {"E23 fine down once", 3, {with_note({EXT, 0x23})}, {1724, 1724, 1724}},
        {"E0F, E3F and EFF leave the pitch", 3, {with_note({EXT, 0x0F, EXT, 0x3F, EXT, 0xFF})}, {1712, 1712, 1712}},
    }, Measure::FREQUENCY);
    // Note 100 has a period of about 85, and 0xFF * 4 = 1020 is subtracted from it. The 16-bit
    // result wraps to about 64600, which the upper clamp turns into 8000, so a slide up ends at
    // the lowest pitch.
    check_effect_table({
        {"slide below 0 wraps and clamps high", 2, {with_note({OP_PT_PORTA_UP, 0xFF}, 100), {OP_PT_PORTA_UP, 0}},
         {note_period(100, 0, 8363), 8000, 8000}},
    }, Measure::FREQUENCY, 32, PlaybackRules{});  // neither tracker's limits: the voice's own clamp
}

TEST(ProtrackerPitch, ProtrackerSlidesStopAtTheTableEndsForTheFinetune)
{
    // B-3 is note 71 (Protracker period 113), C-1 note 36 (856); with
    // finetune -8 the ends are those of the lower table.
    const uint16_t top = note_period(71, 0, 8363);
    // Periods grow as the pitch falls, so the bottom note carries the largest allowed period and
    // the top note the smallest.
    const uint16_t bottom = note_period(36, 0, 8363);
    const uint16_t low_top = note_period(71, 0, 7895);
    const uint16_t low_bottom = note_period(36, 0, 7895);
    // Starting notes sit a few semitones from an end, so that one slide step overshoots it. From
    // note 69, near 508, a step of 128 would give 380, beyond the 452 of B-3. The wrapping case
    // starts above the table and must end at the top as well, so the limit has to catch the
    // wrapped value before it is taken for a very low pitch.
    check_effect_table({
        {"1xx stops at B-3", 3, {with_note({OP_PT_PORTA_UP, 0x20}, 69)},
         {note_period(69, 0, 8363), top, top}},
        {"2xx stops at C-1", 3, {with_note({OP_PT_PORTA_DOWN, 0x80}, 38)},
         {note_period(38, 0, 8363), bottom, bottom}},
        {"a wrapping slide still stops at B-3", 2, {with_note({OP_PT_PORTA_UP, 0xFF}, 100)},
         {note_period(100, 0, 8363), top}},
        {"E58: up", 2, {with_note({EXT, 0x58}, 70), {OP_PT_PORTA_UP, 0x40}}, {note_period(70, 0, 7895),
         note_period(70, 0, 7895), note_period(70, 0, 7895), low_top}},
        {"E58: down", 2, {with_note({EXT, 0x58}, 37), {OP_PT_PORTA_DOWN, 0x40}}, {note_period(37, 0, 7895),
         note_period(37, 0, 7895), note_period(37, 0, 7895), low_bottom}},
    }, Measure::FREQUENCY);
}

// The note on a 3xx row is stored as a target instead of being played, and the slide runs towards
// it from whatever period is sounding.
TEST(ProtrackerPitch, TonePortamentoSlidesFromTheSoundingPeriodAndStopsOnTheTarget)
{
    // Speed 0x40 moves 256 per later tick: 1712, 1456, 1200, 944. The next step would reach 688,
    // so it is cut to the target 856. A parameter of 0 on the next row carries on with the stored
    // speed, and 5xy continues the same slide. In the last case the distance is 96 and the step
    // 1020, so it must land on 1616 and not swing past it.
    check_effect_table({
        {"down to a higher note", 4,
         {with_note({}), {OP_NOTE, 60, OP_PT_TONE_PORTA, 0x40}, {OP_PT_TONE_PORTA, 0x00}},
         {1712, 1712, 1712, 1712, 1712, 1456, 1200, 944, 944, 856, 856, 856}},
        {"up to a lower note", 4,
         {with_note({}, 60), {OP_NOTE, 48, OP_PT_TONE_PORTA, 0x40}, {OP_PT_TONE_PORTA_VOLSLIDE, 0x00}},
         {856, 856, 856, 856, 856, 1112, 1368, 1624, 1624, 1712, 1712, 1712}},
        {"speed above the distance lands at once", 3,
         {with_note({}), {OP_NOTE, 49, OP_PT_TONE_PORTA, 0xFF}}, {1712, 1712, 1712, 1712, 1616, 1616}},
    }, Measure::FREQUENCY);
    // Pitch alone cannot show whether the sample was restarted, so the same kind of rows is
    // measured again by voice starts: one at the first note and none at the two targets.
    check_effect_table({
        {"the note of a tone portamento row does not start", 2,
         {with_note({}), {OP_NOTE, 60, OP_PT_TONE_PORTA, 0x10}, {OP_NOTE, 48, OP_PT_TONE_PORTA_VOLSLIDE, 0x01}},
         {1, 0, 0, 0, 0, 0}},
    }, Measure::STARTED);
}

// These tables use Scream Tracker rules, where a row's first tick also plays the current phase but
// does not advance it. The offset is therefore the same on the first two ticks of a row.
TEST(ProtrackerPitch, VibratoMovesByTheCurrentPhaseAndAdvancesOnLaterTicks)
{
    // 0x4F is speed 4 and depth 15, so the phase grows by 16 per later tick. At phase 16 the sine
    // entry is 97, and 97 * 15 / 128 = 11, times 4, gives 44: 1712 + 44 = 1756. The peak is 255 *
    // 15 / 128 = 29, times 4 = 116, hence 1828. The ramp climbs from 0 and jumps to -116 at the
    // half cycle. Adding 8 to a waveform number, as in E48, lets the phase survive a new note.
    check_effect_table({
        {"sine", 5, {with_note({OP_PT_VIBRATO, 0x4F}), {OP_PT_VIBRATO, 0x00}},
         {1712, 1712, 1756, 1796, 1820, 1828, 1828, 1820, 1796, 1756}},
        {"ramp", 5, {with_note({EXT, 0x41, OP_PT_VIBRATO, 0x8F}), {OP_PT_VIBRATO, 0x00}},
         {1712, 1712, 1740, 1772, 1800, 1596, 1596, 1624, 1656, 1684}},
        {"square", 5, {with_note({EXT, 0x42, OP_PT_VIBRATO, 0x8F}), {OP_PT_VIBRATO, 0x00}},
         {1828, 1828, 1828, 1828, 1828, 1596, 1596, 1596, 1596, 1596}},
        {"waveform 3 plays as the square", 5, {with_note({EXT, 0x43, OP_PT_VIBRATO, 0x8F}), {OP_PT_VIBRATO, 0x00}},
         {1828, 1828, 1828, 1828, 1828, 1596, 1596, 1596, 1596, 1596}},
        {"E7y keeps the vibrato waveform", 2, {with_note({EXT, 0x42, EXT, 0x70, OP_PT_VIBRATO, 0x8F})}, {1828, 1828}},
        {"a new note resets the phase", 5,
         {with_note({OP_PT_VIBRATO, 0x4F}), with_note({OP_PT_VIBRATO, 0x00})},
         {1712, 1712, 1756, 1796, 1820, 1712, 1712, 1756, 1796, 1820}},
        {"E48 keeps the phase at a new note", 5,
         {with_note({EXT, 0x48, OP_PT_VIBRATO, 0x4F}), with_note({OP_PT_VIBRATO, 0x00})},
         {1712, 1712, 1756, 1796, 1820, 1828, 1828, 1820, 1796, 1756}},
        {"6xy keeps speed and depth", 5, {with_note({OP_PT_VIBRATO, 0x4F}), {OP_PT_VIBRATO_VOLSLIDE, 0x00}},
         {1712, 1712, 1756, 1796, 1820, 1828, 1828, 1820, 1796, 1756}},
    }, Measure::FREQUENCY, 32, SCREAM_TRACKER_RULES);
}

// Compared with the Scream Tracker table above, the sine and 6xy rows differ in one value, the
// second row's first tick: 1712 here, 1828 there.
TEST(ProtrackerPitch, ProtrackerVibratoLeavesTheFirstTickOfEachRowAtTheBasePeriod)
{
    // The phase stands still on tick 0 as well, so the second row's first
    // later tick plays the phase the first row ended on.
    check_effect_table({
        {"sine", 5, {with_note({OP_PT_VIBRATO, 0x4F}), {OP_PT_VIBRATO, 0x00}},
         {1712, 1712, 1756, 1796, 1820, 1712, 1828, 1820, 1796, 1756}},
        {"square", 5, {with_note({EXT, 0x42, OP_PT_VIBRATO, 0x8F}), {OP_PT_VIBRATO, 0x00}},
         {1712, 1828, 1828, 1828, 1828, 1712, 1596, 1596, 1596, 1596}},
        {"6xy", 5, {with_note({OP_PT_VIBRATO, 0x4F}), {OP_PT_VIBRATO_VOLSLIDE, 0x00}},
         {1712, 1712, 1756, 1796, 1820, 1712, 1828, 1820, 1796, 1756}},
    }, Measure::FREQUENCY);
}

TEST(ProtrackerPitch, VibratoCycleIsSixtyFourTicksAtSpeedOneWithAMirroredSecondHalf)
{
    // 41F: the phase grows by 4 per later tick, so 64 ticks make a cycle of
    // 256; the second half moves the period down by what the first moved up.
    for (uint8_t waveform : {0x40, 0x41, 0x42}) {
        // Speed 200 keeps all 129 ticks inside one row. A second row would bring another first
        // tick, on which the phase stands still, and the tick numbers used below would no longer
        // match the phase.
        Song song(1, 1, 200);
        song.at(0, 0, 0, with_note({EXT, waveform, OP_PT_VIBRATO, 0x1F}));
        start_player(song.build());
        std::vector<int> offsets;
        // One first tick plus two full cycles of 64, so the largest index read below, 64 + 64 =
        // 128, exists.
        for (int t = 0; t < 1 + 2 * 64; ++t) {
            run_tick();
            offsets.push_back(int(channel_states[0].out_period) - 1712);
        }
        // Tick t >= 1 plays the phase 4 * (t - 1).
        for (int t = 1; t <= 64; ++t)
            EXPECT_EQ(offsets[size_t(t + 64)], offsets[size_t(t)]) << "waveform " << int(waveform) << " tick " << t;
        // Ticks 2 to 32 play phases 4 to 124, the first half cycle. Tick 1 is left out because it
        // plays phase 0, where the sine is 0 and would fail the strict comparison.
        for (int t = 2; t <= 32; ++t) {
            if (waveform == 0x42) {
                EXPECT_EQ(offsets[size_t(t)], 116) << "tick " << t;
            } else if (waveform == 0x41) {
                // Equal neighbours are allowed, because a small ramp step can round down to the
                // same offset: the first one already stays at 0.
                EXPECT_GE(offsets[size_t(t)], offsets[size_t(t - 1)]) << "ramp tick " << t;
            } else {
                EXPECT_GT(offsets[size_t(t)], 0) << "sine tick " << t;
            }
            if (waveform != 0x41) {  // the ramp falls through the second half instead
                // 32 ticks further on the phase is 128 larger, which is the same place in the
                // second half: tick 2 plays phase 4 and tick 34 phase 132.
                EXPECT_EQ(offsets[size_t(t + 32)], -offsets[size_t(t)]) << "waveform " << int(waveform) << " tick " << t;
            }
        }
    }
}

// Tremolo alters what is sent to the voice and leaves the channel's own volume alone, so an empty
// row after it is back at 32.
TEST(ProtrackerVolume, TremoloMovesTheOutputVolumeAroundTheBase)
{
    // 0x48 is speed 4 and depth 8. At phase 16 the volume gains 97 * 8 / 64 = 12, giving 44, and
    // at the peak 31, giving 63. Two rows of four later ticks bring the phase to 128, after which
    // the same amounts are subtracted. The last row's 0x0F keeps the speed, since its nibble is 0,
    // but raises the depth to 15: 32 - 59 falls below 0 and is held there.
    check_effect_table({
        {"sine, both signs", 5,
         {with_note({OP_PT_TREMOLO, 0x48}), {OP_PT_TREMOLO, 0x00}, {OP_PT_TREMOLO, 0x00}, {OP_PT_TREMOLO, 0x0F}},
         {32, 32, 44, 54, 61, 63, 63, 61, 54, 44, 32, 32, 20, 10, 3, 0}},
        {"a new note resets the phase", 5, {with_note({OP_PT_TREMOLO, 0x48}), with_note({OP_PT_TREMOLO, 0x00})},
         {32, 32, 44, 54, 61, 32, 32, 44, 54, 61}},
        {"E78 keeps the phase at a new note", 5,
         {with_note({OP_PT_EXTENDED, 0x78, OP_PT_TREMOLO, 0x48}), with_note({OP_PT_TREMOLO, 0x00})},
         {32, 32, 44, 54, 61, 63, 63, 61, 54, 44}},
        {"clamped at 64", 3, {with_note({OP_PT_TREMOLO, 0x8F}), {OP_PT_TREMOLO, 0}}, {32, 32, 64, 64}},
        {"square", 2, {with_note({EXT, 0x72, OP_PT_TREMOLO, 0x48})}, {63, 63}},
        {"waveform 3 plays as the square", 2, {with_note({EXT, 0x73, OP_PT_TREMOLO, 0x48})}, {63, 63}},
        {"E4y keeps the tremolo waveform", 2, {with_note({EXT, 0x72, EXT, 0x40, OP_PT_TREMOLO, 0x48})}, {63, 63}},
        {"the base volume is untouched", 2, {with_note({OP_PT_TREMOLO, 0xF8}), {}}, {32, 32, 32}},
    }, Measure::VOLUME, 32, SCREAM_TRACKER_RULES);
}

TEST(ProtrackerVolume, ProtrackerTremoloLeavesTheFirstTickOfEachRowAtTheBaseVolume)
{
    // The phase still runs on from row to row. In the final value the new depth of 15 has no
    // effect yet, because that tick is a first tick and shows the base volume 32.
    check_effect_table({
        {"sine, both signs", 5,
         {with_note({OP_PT_TREMOLO, 0x48}), {OP_PT_TREMOLO, 0x00}, {OP_PT_TREMOLO, 0x00}, {OP_PT_TREMOLO, 0x0F}},
         {32, 32, 44, 54, 61, 32, 63, 61, 54, 44, 32, 32, 20, 10, 3, 32}},
        {"square", 2, {with_note({EXT, 0x72, OP_PT_TREMOLO, 0x48}), {OP_PT_TREMOLO, 0}}, {32, 63, 32, 63}},
    }, Measure::VOLUME);
}

TEST(ProtrackerVolume, TremoloFollowsTheSineTableStepByStep)
{
    // 71F on volume 0: each later tick moves the phase by 4, one entry of the
    // half sine, and the volume shows entry x depth 15 / 64.
    const uint8_t sine[32] = {0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                              255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24};
    // The leading 0 is the first tick, which has no tremolo. With the 32 table entries this makes
    // 33 values, the speed given to the case, so the half cycle fits in one row.
    std::vector<int> expected{0};
    // The shift drops the fraction, so entry 24 gives 360 / 64 = 5. The largest result is 255 * 15
    // / 64 = 59, which stays under 64, so no clamp hides a wrong step.
    for (uint8_t a : sine)
        expected.push_back((a * 15) >> 6);
    check_effect_table({{"71F", 33, {with_note({OP_PT_TREMOLO, 0x1F})}, expected}}, Measure::VOLUME, 0);
}

// Ordinary slides skip the first tick, while the fine slides EAx and EBx act there once and hold
// the result for the rest of the row.
TEST(ProtrackerVolume, SlidesActOnLaterTicksWithinZeroToSixtyFour)
{
    // When both nibbles of Axy are set they are both applied: A21 adds 2 and takes 1, and A11
    // cancels out. The limits are met by a step that would overshoot, as in 62 + 15 = 77, held at
    // 64. ECx sets the volume to 0 from tick x on, so EC0 silences the whole row.
    check_effect_table({
        {"A21 raises by one", 4, {with_note({OP_PT_VOLSLIDE, 0x21})}, {32, 33, 34, 35}},
        {"A11 leaves it", 4, {with_note({OP_PT_VOLSLIDE, 0x11})}, {32, 32, 32, 32}},
        {"A0F stops at 0", 4, {with_note({OP_PT_VOLSLIDE, 0x0F})}, {32, 17, 2, 0}},
        {"AF0 stops at 64", 4, {with_note({OP_PT_VOLSLIDE, 0xF0})}, {32, 47, 62, 64}},
        {"502", 4, {with_note({}), {OP_PT_TONE_PORTA_VOLSLIDE, 0x02}}, {32, 32, 32, 32, 32, 30, 28, 26}},
        {"620", 4, {with_note({}), {OP_PT_VIBRATO_VOLSLIDE, 0x20}}, {32, 32, 32, 32, 32, 34, 36, 38}},
        {"EA5 once", 3, {with_note({EXT, 0xA5})}, {37, 37, 37}},
        // Cxx acts on every tick: one tick shows the clamp of the fine slide.
        {"EAF stops at 64", 1, {with_note({OP_PT_SET_VOLUME, 60, EXT, 0xAF})}, {64}},
        {"EB5 once", 3, {with_note({EXT, 0xB5})}, {27, 27, 27}},
        {"EBF stops at 0", 1, {with_note({OP_PT_SET_VOLUME, 10, EXT, 0xBF})}, {0}},
        {"C10", 2, {with_note({OP_PT_SET_VOLUME, 0x10})}, {16, 16}},
        {"C40", 2, {with_note({OP_PT_SET_VOLUME, 0x40})}, {64, 64}},
        {"C41 is 64", 2, {with_note({OP_PT_SET_VOLUME, 0x41})}, {64, 64}},
        {"CFF is 64", 2, {with_note({OP_PT_SET_VOLUME, 0xFF})}, {64, 64}},
        {"EC2 cuts from tick 2", 4, {with_note({EXT, 0xC2})}, {32, 32, 0, 0}},
        {"EC0 cuts from tick 0", 4, {with_note({EXT, 0xC0})}, {0, 0, 0, 0}},
        {"E0F, E3F and EFF leave the volume", 3, {with_note({EXT, 0x0F, EXT, 0x3F, EXT, 0xFF})}, {32, 32, 32}},
    }, Measure::VOLUME);
}

// The counter belongs to the channel and not to the row, so the spacing of three ticks carries
// over a row boundary.
TEST(ProtrackerNoteStarts, RetriggerCountsOnAcrossRowsUnderScreamTrackerRules)
{
    // Restarts fall on ticks 0, 3 and 6, although the second row begins at tick 4. A bare note
    // there adds its own start and leaves the count alone, so tick 6 still fires. An instrument
    // resets the count, and the next restart moves to tick 7, three ticks after it.
    check_effect_table({
        {"E93 counts on across rows", 4, {with_note({EXT, 0x93}), {EXT, 0x93}}, {1, 0, 0, 1, 0, 0, 1, 0}},
        {"E93 countdown survives a note", 4, {with_note({EXT, 0x93}), {OP_NOTE, 50, EXT, 0x93}},
         {1, 0, 0, 1, 1, 0, 1, 0}},
        {"E93 countdown starts again at an instrument", 4, {with_note({EXT, 0x93}), {OP_INSTRUMENT, 0, EXT, 0x93}},
         {1, 0, 0, 1, 1, 0, 0, 1}},
    }, Measure::STARTED, 32, SCREAM_TRACKER_RULES);
}

// In the pattern delay case EE1 plays the row twice. The repeat counts from 0 again, so ticks 3
// and 4 both restart the voice, and the empty row after it has no starts.
TEST(ProtrackerNoteStarts, ProtrackerRetriggerCountsWithinItsRow)
{
    // Every tick that is a multiple of x restarts the voice; tick 0 restarts
    // it also without a note.
    check_effect_table({
        {"E93 at speed 4", 4, {with_note({EXT, 0x93}), {EXT, 0x93}}, {1, 0, 0, 1, 1, 0, 0, 1}},
        {"E92 with a note", 5, {with_note({EXT, 0x92}), {OP_NOTE, 50, EXT, 0x92}},
         {1, 0, 1, 0, 1, 1, 0, 1, 0, 1}},
        {"E93 under a pattern delay", 4, {with_note({EXT, 0x93, EXT, 0xE1}), {}},
         {1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0}},
    }, Measure::STARTED);
}

// E9x and EDx are checked here at their edge parameters: 0 must neither restart nor delay
// anything, and a delay as long as the row must not start its note.
TEST(ProtrackerNoteStarts, RetriggerAndNoteDelay)
{
    // At speed 4 the ticks are 0 to 3, so ED4 has no tick to act on. The fifth expected value is
    // the next row's first tick and shows that the note does not start late either.
    check_effect_table({
        {"E91 restarts every tick", 4, {with_note({EXT, 0x91})}, {1, 1, 1, 1}},
        {"E90 does nothing", 4, {with_note({EXT, 0x90})}, {1, 0, 0, 0}},
        {"ED2 starts at tick 2", 4, {with_note({EXT, 0xD2})}, {0, 0, 1, 0}},
        {"ED0 is no delay", 4, {with_note({EXT, 0xD0})}, {1, 0, 0, 0}},
        {"ED4 at speed 4 never starts", 4, {with_note({EXT, 0xD4}), {}}, {0, 0, 0, 0, 0}},
        {"ED2 without a note restarts the sample", 4, {with_note({}), {EXT, 0xD2}}, {1, 0, 0, 0, 0, 0, 1, 0}},
    }, Measure::STARTED);
}

TEST(ProtrackerNoteStarts, SampleOffsetIsRememberedAndBoundedByTheLength)
{
    struct Case { const char* name; std::vector<Cell> rows; uint32_t start, length; };
    const Case cases[] = {
        {"910", {with_note({OP_PT_SAMPLE_OFFSET, 0x10})}, 0x1000, 0x4000},
        {"900 repeats", {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), with_note({OP_PT_SAMPLE_OFFSET, 0x00})}, 0x1000, 0x4000},
        {"a note alone starts at 0", {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), with_note({})}, 0, 0x4000},
        {"past the length: one word from the start", {with_note({OP_PT_SAMPLE_OFFSET, 0x4F})}, 0, 2},
    };
    for (const Case& c : cases) {
        Song song(1, 1, 2);
        song.samples({test_sample(8363, 32, 0x4000)});
        for (size_t r = 0; r < c.rows.size(); ++r)
            song.at(0, uint16_t(r), 0, c.rows[r]);
        start_player(song.build());
        TickFrame frame;
        for (size_t r = 0; r < c.rows.size(); ++r)
            frame = run_ticks(2).front();
        EXPECT_TRUE(frame.voices[0].started) << c.name;
        EXPECT_EQ(frame.voices[0].start, c.start) << c.name;
        EXPECT_EQ(voice_slots[0].length, c.length) << c.name;
    }
}

TEST(ProtrackerPanning, PanningEffectsSetTheChannelUnlessSwitchedOff)
{
    struct Case { Cell cell; uint16_t enabled; uint8_t panning; };
    const Case cases[] = {
        {{OP_PT_SET_PANNING, 0x80}, 1, 0x80},
        {{OP_PT_SET_PANNING, 0xFF}, 1, 0xFF},
        {{EXT, 0x8F}, 1, 0xF0},
        {{EXT, 0x84}, 1, 0x40},
        {{OP_PT_SET_PANNING, 0x80}, 0, 0},
        {{EXT, 0x8F}, 0, 0},
    };
    for (const Case& c : cases) {
        Song song(1, 2, 2);
        song.at(0, 0, 0, c.cell);
        Module* module = song.build();
        start_player(module);
        panning_effects_enabled = c.enabled;
        const auto frames = run_ticks(2 * 64 * 2);
        EXPECT_EQ(frames[0].voices[0].panning, c.panning);
        EXPECT_EQ(frames.back().voices[0].panning, c.panning) << "the pan holds to the song's end";
        EXPECT_EQ(module->panning[0], 0) << "the player only reads the module";
    }
}

// Pans set by effects belong to the round that set them: a song that starts
// again from its first position because it ended (/r, --repeat) or because
// it was started anew takes the module's pans; one that jumps back by itself
// keeps its own, as the trackers do.
TEST(ProtrackerPanning, ASongPlayedAgainStartsWithTheModulesPans)
{
    struct Case {
        const char* what;
        PlaybackRules rules;
        std::vector<Cell> last_pattern;  // rows of pattern 1, the last position
        uint16_t restart;                // restart_when_done
        uint8_t panning;                 // at position 0 again
    };
    const Cell pan{OP_PT_SET_PANNING, 0x80};
    const Case cases[] = {
        {"played off its end with /r", PROTRACKER_RULES, {pan}, 1, 0},
        {"a break behind the end with /r", PROTRACKER_RULES, {{OP_PT_SET_PANNING, 0x80, OP_PT_POSITION_JUMP, 5}}, 1, 0},
        {"B00 jumps back", PROTRACKER_RULES, {pan, {OP_PT_POSITION_JUMP, 0}}, 0, 0x80},
        {"B00 jumps back with /r", PROTRACKER_RULES, {pan, {OP_PT_POSITION_JUMP, 0}}, 1, 0x80},
        {"a break behind the end wraps by the song's rules", SCREAM_TRACKER_RULES,
         {{OP_PT_SET_PANNING, 0x80, OP_PT_POSITION_JUMP, 5}}, 0, 0x80},
    };
    for (const Case& c : cases) {
        Song song(2, 2, 1);
        song.rules(c.rules);
        for (size_t r = 0; r < c.last_pattern.size(); ++r)
            song.at(1, uint16_t(r), 0, c.last_pattern[r]);
        Module* module = song.build();
        start_player(module);
        restart_when_done = c.restart;
        run_ticks(64);
        const auto frames = run_ticks(64 + 2);
        EXPECT_EQ(frames[0].voices[0].panning, 0x80) << c.what << ": the effect's pan";
        EXPECT_EQ(frames[1].voices[1].panning, 255) << c.what << ": the other channel keeps the module's";
        const auto again = std::find_if(frames.begin() + 1, frames.end(), [](const TickFrame& f) { return f.position == 0; });
        ASSERT_NE(again, frames.end()) << c.what;
        EXPECT_EQ(again->voices[0].panning, c.panning) << c.what;
        EXPECT_EQ(module->panning[0], 0) << c.what;
    }

    // A song started anew has its own pans, whatever it set the last time.
    Song song(1, 1, 1);
    song.at(0, 1, 0, pan);
    Module* module = song.build();
    start_player(module);
    EXPECT_EQ(run_ticks(3).back().voices[0].panning, 0x80);
    start_player(module);
    EXPECT_EQ(run_tick().voices[0].panning, 0);
}

// Every ChannelState field an effect may write.
auto effect_fields(const ChannelState& s)
{
    // make_tuple copies the values, so the result is a snapshot that later writes cannot change.
    // With references both sides of the comparison would read the same fields and could never
    // differ. A field added to ChannelState is covered by the dispatch test once it is listed
    // here.
    return std::make_tuple(s.start_note, s.start_offset, s.out_volume, s.out_period, s.period_set_by_effect,
                           s.volume_set_by_effect, s.retrig_count, s.middle_c_rate, s.volume, s.period,
                           s.porta_target, s.slide_speed, s.porta_speed, s.tremor_pos, s.volume_slide_memory,
                           s.retrig_interval, s.retrig_volume_change, s.wave_control, s.vibrato_pos,
                           s.vibrato_speed, s.vibrato_depth, s.tremolo_pos, s.tremolo_speed, s.tremolo_depth,
                           s.offset_memory);
}

TEST(ProtrackerDispatch, EffectNumbersAboveFifteenDoNothing)
{
    Song song(1, 2, 3);
    song.at(0, 0, 0, with_note({OP_PT_VIBRATO, 0x4F, OP_PT_SAMPLE_OFFSET, 0x01}));
    Module* module = song.build();
    start_player(module);
    run_ticks(2);
    for (unsigned effect = 16; effect < 256; ++effect) {
        for (uint8_t param : {0x00, 0x01, 0x8F, 0xFF}) {
            const auto before = effect_fields(channel_states[0]);
            const uint8_t panning = channel_states[0].panning;
            const uint16_t old_speed = speed, old_tick = tick, old_row = pattern_row, old_step = song_flow().position_step;
            const uint8_t old_tempo = tempo, old_request = song_flow().pattern_delay_request;
            const int16_t old_position = song_position;
            protracker_effect(uint8_t(effect), param);
            EXPECT_TRUE(before == effect_fields(channel_states[0])) << "effect " << effect;
            EXPECT_EQ(channel_states[0].panning, panning) << "effect " << effect;
            EXPECT_EQ(speed, old_speed);
            EXPECT_EQ(tick, old_tick);
            EXPECT_EQ(pattern_row, old_row);
            EXPECT_EQ(song_flow().position_step, old_step);
            EXPECT_EQ(tempo, old_tempo);
            EXPECT_EQ(song_flow().pattern_delay_request, old_request);
            EXPECT_EQ(song_position, old_position);
        }
    }
}

// The speed at once, the tempo from the next tick on (see protracker_rules_test).
TEST(ProtrackerSpeed, SetSpeedOrTempo)
{
    struct Case { const char* name; uint8_t param; uint16_t extended; uint16_t speed; uint8_t tempo; };
    const Case cases[] = {
        {"F00 does nothing", 0x00, 1, 6, 125},
        {"F01", 0x01, 1, 1, 125},
        {"F1F", 0x1F, 1, 31, 125},
        {"F20 sets the tempo", 0x20, 1, 6, 32},
        {"FFF sets the tempo", 0xFF, 1, 6, 255},
        {"F20 with /x sets the speed", 0x20, 0, 32, 125},
        {"FFF with /x", 0xFF, 0, 255, 125},
        {"F00 with /x", 0x00, 0, 6, 125},
    };
    for (const Case& c : cases) {
        Song song(1, 1, 6);
        song.at(0, 0, 0, {OP_PT_SET_SPEED, c.param});
        start_player(song.build());
        extended_speed_enabled = c.extended;
        run_tick();
        EXPECT_EQ(speed, c.speed) << c.name;
        run_tick();
        EXPECT_EQ(tempo, c.tempo) << c.name;
    }
}

TEST(ProtrackerSpeed, NewSpeedTimesTheRowThatSetsIt)
{
    Song song(1, 1, 6);
    song.at(0, 0, 0, {OP_PT_SET_SPEED, 0x02});
    start_player(song.build());
    // The song starts at speed 6 and row 0 changes it to 2. If the change waited for the next row,
    // all six ticks would belong to row 0; here they cover three rows of two ticks.
    const auto rows = rows_played(run_ticks(6));
    EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}}));
}

TEST(ProtrackerSpeed, SpeedAndBreaksAreIgnoredWhileAPatternDelayRepeatsTheRow)
{
    Song song(1, 1, 2);
    song.at(0, 0, 0, {OP_PT_EXTENDED, 0xE1, OP_PT_SET_SPEED, 0x03});
    start_player(song.build());
    run_tick();
    EXPECT_EQ(speed, 3);
    speed = 2;  // if the repeat set it again, it would be 3 once more
    // These are the second tick of the first pass and both ticks of the repeat that EE1 asks for,
    // so the row's effects have had their chance to run again.
    run_ticks(3);
    EXPECT_EQ(speed, 2);
}

}  // namespace

namespace {

TEST(ProtrackerPitch, ProtrackerArpeggioPastBThreeIsSilentThenWrapsToCOne)
{
    // A-3 (note 69) with 037: +3 is one past B-3 and silent at the note's
    // own pitch, +7 wraps 37 notes down to note 39.
    const std::vector<Cell> rows{with_note({OP_PT_ARPEGGIO, 0x37}, 69)};
    check_effect_table({{"037 on A-3", 3, rows, {note_period(69, 0, 8363), note_period(69, 0, 8363),
                                                   note_period(39, 0, 8363)}}},
                       Measure::FREQUENCY);
    // The silent step sends the same period as the plain note, so the frequency table cannot tell
    // them apart. The volume 0 on the second tick does.
    check_effect_table({{"037 on A-3", 3, rows, {32, 0, 32}}}, Measure::VOLUME);
    // Without the Protracker limit the steps simply go on to notes 72 and 76.
    check_effect_table({{"037 on A-3 rises on", 3, rows, {note_period(69, 0, 8363), note_period(72, 0, 8363),
                                                            note_period(76, 0, 8363)}}},
                       Measure::FREQUENCY, 32, SCREAM_TRACKER_RULES);
}

TEST(ProtrackerPitch, ProtrackerTonePortamentoTargetOutlivesNotesAndEndsWhenReached)
{
    // Row 1 sets note 60 as the target and slides once by 64, to 1648. Row 2 plays note 36 at 3424
    // without 3xx, and row 3 resumes the slide with the remembered speed.
    const std::vector<Cell> kept{with_note({}), {OP_NOTE, 60, OP_PT_TONE_PORTA, 0x10}, {OP_NOTE, 36},
                                 {OP_PT_TONE_PORTA, 0x00}};
    // Row 1 lands on note 46, 1920, in one step. Row 2 then slides away to 1856, so that row 3
    // shows whether there is still a target to return to.
    const std::vector<Cell> reached{with_note({}), {OP_NOTE, 46, OP_PT_TONE_PORTA, 0xFF},
                                    {OP_PT_PORTA_UP, 0x10}, {OP_PT_TONE_PORTA, 0x10}};
    // Under Protracker rules the kept target 60 lies above note 36, so row 3 moves on from 3424 to
    // 3360. Once a target has been reached it is dropped, and 3xx leaves 1856 as it is.
    check_effect_table({
        {"a note without 3xx keeps the target", 2, kept, {1712, 1712, 1712, 1648, 3424, 3424, 3424, 3360}},
        {"a reached target is gone", 2, reached, {1712, 1712, 1712, 1920, 1920, 1856, 1856, 1856}},
    }, Measure::FREQUENCY);
    // Here note 36 became its own target, so there is no distance left to slide. In the second
    // case the target 1920 is still held and one step of 64 returns to it.
    check_effect_table({
        {"every note sets the target", 2, kept, {1712, 1712, 1712, 1648, 3424, 3424, 3424, 3424}},
        {"a reached target stays", 2, reached, {1712, 1712, 1712, 1920, 1920, 1856, 1856, 1920}},
    }, Measure::FREQUENCY, 32, SCREAM_TRACKER_RULES);
}

TEST(ProtrackerNoteStarts, ProtrackerNoteDelayKeepsTheOldPitchUntilItsTick)
{
    // C-2 then G-2 (period 1140) with ED3 at speed 6.
    const std::vector<Cell> rows{with_note({}), {OP_NOTE, 55, EXT, 0xD3}};
    // Tick 3 of the second row is the tenth value, and the pitch must change there together with
    // the start checked next. An earlier change would bend the old note while it is still
    // sounding.
    check_effect_table({{"ED3", 6, rows, {1712, 1712, 1712, 1712, 1712, 1712, 1712, 1712, 1712, 1140, 1140, 1140}}},
                       Measure::FREQUENCY);
    check_effect_table({{"ED3", 6, rows, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}}}, Measure::STARTED);
    check_effect_table({{"ED3 re-pitches at once", 6, rows,
                         {1712, 1712, 1712, 1712, 1712, 1712, 1140, 1140, 1140, 1140, 1140, 1140}}},
                       Measure::FREQUENCY, 32, SCREAM_TRACKER_RULES);
}

TEST(ProtrackerNoteStarts, ProtrackerNoteDelayPastTheRowContinuesOnTheNextRowWithoutANote)
{
    // ED5 at speed 3: the row plays the old note; the next row takes the new
    // pitch at its first tick without a restart, unless it has a note.
    const Cell late{OP_NOTE, 60, EXT, 0xD5};
    check_effect_table({
        {"next row empty", 3, {with_note({}), late, {}}, {1712, 1712, 1712, 1712, 1712, 1712, 856, 856, 856}},
        {"next row with a note", 3, {with_note({}), late, {OP_NOTE, 55}},
         {1712, 1712, 1712, 1712, 1712, 1712, 1140, 1140, 1140}},
        // Its own note waits for its tick at the old pitch: the late one is dropped.
        {"next row with a delayed note", 3, {with_note({}), late, {OP_NOTE, 55, EXT, 0xD1}},
         {1712, 1712, 1712, 1712, 1712, 1712, 1712, 1140, 1140}},
        // A delayed note sounds at its tick but leaves the tone portamento
        // the target it had (C-3 here): 3xx slides from G-2 up to C-3.
        {"a delayed note is no target", 2,
         {with_note({}), {OP_NOTE, 60, OP_PT_TONE_PORTA, 0x01}, {OP_NOTE, 55, EXT, 0xD1}, {OP_PT_TONE_PORTA, 0x10}},
         {1712, 1712, 1712, 1708, 1708, 1140, 1140, 1076}},
    }, Measure::FREQUENCY);
    check_effect_table({
        {"Scream Tracker: the pitch at once, no note", 3, {with_note({}), late, {}},
         {1712, 1712, 1712, 856, 856, 856, 856, 856, 856}},
    }, Measure::FREQUENCY, 32, SCREAM_TRACKER_RULES);
    check_effect_table({
        {"next row empty", 3, {with_note({}), late, {}}, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"next row with a note", 3, {with_note({}), late, {OP_NOTE, 55}}, {1, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"next row with a delayed note", 3, {with_note({}), late, {OP_NOTE, 55, EXT, 0xD1}},
         {1, 0, 0, 0, 0, 0, 0, 1, 0}},
    }, Measure::STARTED);
}

TEST(ProtrackerNoteStarts, ProtrackerSampleOffsetStartsLaterBareNotesTwiceAsFarIn)
{
    struct Case { const char* name; std::vector<Cell> rows; uint32_t start; };
    const Case cases[] = {
        {"a bare note after 910", {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), {OP_NOTE, 48}}, 0x2000},
        {"908 adds to it", {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), {OP_NOTE, 48, OP_PT_SAMPLE_OFFSET, 0x08}}, 0x2800},
        {"a start pushed past the end stays where it was", {with_note({OP_PT_SAMPLE_OFFSET, 0x30}), {OP_NOTE, 48}},
         0x3000},
        {"an instrument starts afresh", {with_note({OP_PT_SAMPLE_OFFSET, 0x10}), with_note({})}, 0},
    };
    for (const Case& c : cases) {
        Song song(1, 1, 3);
        song.samples({test_sample(8363, 32, 0x4000)});
        for (size_t r = 0; r < c.rows.size(); ++r)
            song.at(0, uint16_t(r), 0, c.rows[r]);
        start_player(song.build());
        TickFrame frame = run_ticks(3).front();
        EXPECT_EQ(frame.voices[0].start, c.rows[0][5] * 256u) << c.name;
        frame = run_ticks(3).front();
        EXPECT_TRUE(frame.voices[0].started) << c.name;
        EXPECT_EQ(channel_states[0].start_offset, c.start) << c.name;
    }
    Song song(1, 1, 3);
    song.rules(SCREAM_TRACKER_RULES);
    song.at(0, 0, 0, with_note({OP_PT_SAMPLE_OFFSET, 0x10})).at(0, 1, 0, {OP_NOTE, 48});
    start_player(song.build());
    run_ticks(3);
    EXPECT_EQ(run_tick().voices[0].start, 0x1000u) << "Scream Tracker rules: the offset itself, not added up";
}

// A lone sample number: the new sample's volume at once, the pitch (old
// finetune) kept, no restart, and the voice asked to take the new sample at
// its loop end. With 3xx and a note the new finetune sets the target.
TEST(ProtrackerNoteStarts, ProtrackerLoneSampleNumberSwapsAtTheLoopEnd)
{
    // The two samples differ in volume, rate, length and handle, so every value read from the
    // voice slot tells which sample it came from. The first one is looped because the swap waits
    // for a loop end.
    SampleInfo looped = test_sample(8363, 40, 1000);
    looped.flags = SMP_LOOP;
    looped.loop_start = 100;
    looped.loop_end = 900;
    looped.handle = 1;
    SampleInfo other = test_sample(7895, 20, 500);  // finetune -8
    other.handle = 2;
    // period_after is the period expected on the second row's second tick, when a 3xx slide has
    // had its first step.
    struct Case { const char* name; Cell row; bool swaps; uint16_t period_after; };
    const Case cases[] = {
        {"lone sample number", {OP_INSTRUMENT, 1}, true, 1712},
        {"with 3xx and a note", {OP_INSTRUMENT, 1, OP_NOTE, 48, OP_PT_TONE_PORTA, 0xFF}, true,
         note_period(48, 0, 7895)},
        {"with a note", {OP_INSTRUMENT, 1, OP_NOTE, 48}, false, note_period(48, 0, 7895)},
    };
    for (const Case& c : cases) {
        Song song(1, 1, 2);
        song.samples({looped, other});
        song.at(0, 0, 0, {OP_INSTRUMENT, 0, OP_NOTE, 48}).at(0, 1, 0, c.row);
        start_player(song.build());
        run_ticks(2);
        // Runs the second row's first tick and leaves the requests in the voice slot, where the
        // checks below read them.
        player_tick();
        const VoiceSlot& slot = voice_slots[0];
        EXPECT_EQ(slot.volume, 20) << c.name;
        // A start and a swap exclude each other: the row with a plain note restarts the voice, and
        // the other two leave it running and ask for a swap.
        EXPECT_EQ(slot.start_pending != 0, !c.swaps) << c.name;
        EXPECT_EQ(slot.swap_pending, c.swaps ? SWAP_REQUESTED : SWAP_NONE) << c.name;
        // The slot already describes the new sample, handle 2 and length 500, in the swap cases
        // too, although the switch itself is still to come.
        EXPECT_EQ(slot.sample_handle, 2) << c.name;
        EXPECT_EQ(slot.length, 500u) << c.name;
        // On this tick the swap cases still sound at 1712: the lone number keeps the old finetune,
        // and the tone portamento has not moved yet. The plain note takes the new rate at once.
        EXPECT_EQ(slot.frequency, hz(c.swaps ? 1712 : c.period_after)) << c.name;
        voice_slots[0].start_pending = 0;
        // With 3xx the speed of 0xFF covers the distance of about 100 in one step, so this tick
        // must be on the target worked out with the new finetune.
        EXPECT_EQ(run_tick().voices[0].frequency, hz(c.period_after)) << c.name;
    }
    Song song(1, 1, 2);
    song.rules(SCREAM_TRACKER_RULES).samples({looped, other});
    song.at(0, 0, 0, {OP_INSTRUMENT, 0, OP_NOTE, 48}).at(0, 1, 0, {OP_INSTRUMENT, 1});
    start_player(song.build());
    // Two ticks of the first row and the first tick of the second, where the lone sample number
    // acts.
    run_ticks(3);
    EXPECT_EQ(voice_slots[0].swap_pending, SWAP_NONE) << "Scream Tracker rules change the volume only";
    EXPECT_EQ(voice_slots[0].volume, 20);
}

}  // namespace
