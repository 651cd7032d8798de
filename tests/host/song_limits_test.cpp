// The launcher's song limits: --time counts per song, from the first key
// poll of each song the player starts; console text in between is no new
// song.
#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/host/host_keyboard.h"
#include "host/song_limits.h"
#include "machine/machine.h"
#include "module/module.h"
#include "player/player.h"

namespace {

constexpr uint32_t TENTH_OF_A_SECOND_US = 100000;
constexpr int KEY_NEXT_FILE = ' ';

// One key poll of the system's key loop: the key handed over, or 0.
int poll_key()
{
    return dos_key_waiting() ? dos_read_key() : 0;
}

// Plays on for `tenths` tenths of a second, polling keys as the key loop
// does; the first key handed over, or 0.
int play_for(int tenths)
{
    for (int i = 0; i < tenths; ++i) {
        machine::delay_us(TENTH_OF_A_SECOND_US);
        if (int key = poll_key())
            return key;
    }
    return 0;
}

TEST(SongLimits, TheTimeLimitCountsFromEachSongThePlayerStarts)
{
    machine::install(machine::Config{});
    Module module{};
    module.position_count = 1;
    module.initial_speed = 6;
    module.initial_tempo = 125;
    watch_songs(SongLimits{-1, 1000000000, nullptr});  // one second a song

    player_init(&module);
    EXPECT_EQ(poll_key(), 0);
    EXPECT_EQ(play_for(5), 0);
    dos_printf("a line of its own\n");  // not the status line, not a new song
    EXPECT_EQ(play_for(4), 0);
    EXPECT_EQ(play_for(1), KEY_NEXT_FILE) << "a second after the song's start";
    EXPECT_EQ(play_for(10), 0) << "one Space per song";
    player_stop();

    player_init(&module);
    EXPECT_EQ(poll_key(), 0) << "the next song starts its own second";
    EXPECT_EQ(play_for(9), 0);
    EXPECT_EQ(play_for(1), KEY_NEXT_FILE);
    player_stop();
    host_keyboard_set_source(nullptr);
}

}  // namespace
