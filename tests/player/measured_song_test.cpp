// The host edition measures each song's round as it starts (for the time on
// its status line): the player run over the song before its first tick. The
// song must then play exactly as if it had not been measured.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "host/song_length.h"
#include "player/player.h"
#include "song.h"

namespace {

// A tick at 125 bpm as the card's timer makes it: three interrupts of
// 10417 / 125 = 83 counts of 80 us.
constexpr uint64_t TICK_US_AT_125 = 3 * 83 * 80;

std::string described(const std::vector<TickFrame>& frames)
{
    std::ostringstream text;
    for (const TickFrame& f : frames) {
        text << f.position << ":" << f.row << ":" << f.tick << " " << f.speed << "/" << int(f.tempo);
        for (const VoiceFrame& v : f.voices)
            text << " " << v.frequency << "," << int(v.volume) << "," << int(v.panning) << "," << v.started << ","
                 << v.start;
        text << "\n";
    }
    return text.str();
}

// Slides, vibrato, a pattern loop, a tempo change and a panning: state that
// the measuring walk runs through and must not leave behind.
Song busy_song()
{
    Song song(2, 2);
    song.at(0, 0, 0, {OP_INSTRUMENT, 0, OP_NOTE, 48, OP_PT_VIBRATO, 0x46});
    song.at(0, 0, 1, {OP_INSTRUMENT, 0, OP_NOTE, 55, OP_PT_VOLSLIDE, 0x02});
    song.at(0, 2, 1, {OP_PT_EXTENDED, 0x60});
    song.at(0, 4, 1, {OP_PT_EXTENDED, 0x62});
    song.at(0, 5, 0, {OP_PT_PORTA_UP, 0x03});
    song.at(0, 6, 1, {OP_PT_SET_PANNING, 0x40});
    song.at(1, 0, 0, {OP_PT_SET_SPEED, 0x60});
    song.at(1, 1, 1, {OP_INSTRUMENT, 0, OP_NOTE, 60, OP_PT_SAMPLE_OFFSET, 0x10});
    song.at(1, 3, 0, {OP_PT_PATTERN_BREAK, 0});
    return song;
}

TEST(MeasuredSong, PlaysAsIfItHadNotBeenMeasured)
{
    Song song = busy_song();
    Module* module = song.build();
    const Module as_built = *module;
    start_player(module);
    std::vector<TickFrame> as_started = run_ticks(600);
    EXPECT_EQ(std::memcmp(&as_built, module, sizeof as_built), 0) << "playing leaves the module as it was";

    start_player(module);
    voice_slots[1].frequency = 4321;  // as the driver's play start left it
    uint16_t songs = player_song_count();
    SongRound round = measure_started_song();
    EXPECT_TRUE(round.complete);
    EXPECT_EQ(voice_slots[1].frequency, 4321u) << "the voice slots are put back";
    EXPECT_NE(player_song_count(), songs) << "the song count moves on";
    voice_slots[1].frequency = VOICE_START_FREQUENCY;
    EXPECT_EQ(described(run_ticks(600)), described(as_started));
}

// The round as plinkar-info gives it: a pattern of 64 rows at speed 6 ends
// in the tick after its last row's six, 385 ticks; a song that starts over
// at row 15 (B00) has its round when row 0 comes again.
TEST(MeasuredSong, ARoundLastsToTheEndOrToWhereTheSongStartsOver)
{
    Song ends(1);
    ends.at(0, 0, 0, {OP_INSTRUMENT, 0, OP_NOTE, 48});
    start_player(ends.build());
    SongRound round = measure_started_song();
    EXPECT_TRUE(round.complete);
    EXPECT_EQ(round.microseconds, 385 * TICK_US_AT_125);

    Song starts_over(1);
    starts_over.at(0, 15, 0, {OP_PT_POSITION_JUMP, 0});
    start_player(starts_over.build());
    round = measure_started_song();
    EXPECT_TRUE(round.complete);
    EXPECT_EQ(round.microseconds, (16 * 6 + 1) * TICK_US_AT_125);
}

}  // namespace
