/*
 * Builds the played and round times as text and hands it to the console as the status line's
 * suffix. song_time_starts sets the round and the start time that each later poll reads, so it has
 * to run first for every song.
 */
#include "host/song_time.h"

#include <cstdio>
#include <string>

#include "dos/host/host_console.h"
#include "host/song_length.h"
#include "machine/machine.h"

namespace {

constexpr uint64_t NS_PER_SECOND = 1000000000;
constexpr uint64_t US_PER_SECOND = 1000000;
constexpr unsigned SECONDS_PER_MINUTE = 60;

uint64_t song_start_ns = 0;
SongRound song_round;
// The seconds shown, so that a poll within the same second costs nothing.
uint64_t shown_seconds = 0;

// Minutes and seconds, "1:05"; the minutes go on past an hour ("75:00").
std::string clock_text(uint64_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02u", static_cast<unsigned long long>(seconds / SECONDS_PER_MINUTE),
                  unsigned(seconds % SECONDS_PER_MINUTE));
    return text;
}

void show_time(bool always)
{
    uint64_t played = (machine::now_ns() - song_start_ns) / NS_PER_SECOND;
    if (!always && played == shown_seconds)
        return;
    shown_seconds = played;
    // Rounded to the nearest second: 104,600,000 microseconds become 105, shown as "1:45". The
    // played time is rounded down instead.
    uint64_t round_seconds = (song_round.microseconds + US_PER_SECOND / 2) / US_PER_SECOND;
    std::string text = clock_text(played) + "/" + (song_round.complete ? clock_text(round_seconds) : "--:--");
    host_console_set_status_suffix(text.c_str());
}

}  // namespace

void song_time_starts()
{
    song_round = measure_started_song();
    song_start_ns = machine::now_ns();
    // Forced, as the played time of 0 can equal the shown_seconds left from before, and the new
    // song's text would then not appear.
    show_time(true);
}

void song_time_moves_on()
{
    show_time(false);
}
