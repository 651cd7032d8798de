#include "host/song_limits.h"

#include "dos/host/host_keyboard.h"
#include "machine/machine.h"
#include "player/player.h"

namespace {

constexpr int KEY_NEXT_FILE = ' ';
constexpr int KEY_QUIT = 0x1B;
constexpr int NO_KEY = -1;

SongLimits limits;
SongWatchers watchers;

struct Song {
    uint16_t number = 0;  // the player's song count when it started
    uint64_t start_ns = 0;
    bool ended = false;   // its Space has been handed over
};
Song song;
bool playing = false;

// The player counts from 0 again at each player_init, that is for each file.
// By the time a song plays the system has read its switches.
bool out_of_repeats()
{
    int repeat = limits.repeat.value_or(restart_when_done ? -1 : 0);
    return repeat >= 0 && player_restart_count() > repeat;
}

bool out_of_time()
{
    return limits.time_limit_ns && machine::now_ns() - song.start_ns >= *limits.time_limit_ns;
}

// Asked at every key poll, which only a playing song's key loop makes: a
// song count the player has moved on since the last poll means the next
// song has started (its time counts from its first poll).
int launcher_key()
{
    if (limits.file != nullptr && limits.file->failed())
        return KEY_QUIT;
    uint16_t number = player_song_count();
    if (!playing || number != song.number) {
        playing = true;
        if (watchers.song_starts != nullptr)
            watchers.song_starts();
        song = Song{player_song_count(), machine::now_ns(), false};
        if (limits.file != nullptr)
            limits.file->keep();  // a song plays: the render is worth a file
    }
    if (watchers.polled != nullptr)
        watchers.polled();
    if (song.ended || !(out_of_repeats() || out_of_time()))
        return NO_KEY;
    song.ended = true;
    return KEY_NEXT_FILE;
}

}  // namespace

void watch_songs(const SongLimits& new_limits, const SongWatchers& new_watchers)
{
    limits = new_limits;
    watchers = new_watchers;
    playing = false;
    host_keyboard_set_source(launcher_key);
}
