// How long a song plays: the player run without sound over a module, tick
// after tick, each tick as long as the card's timer makes it at the tempo in
// force before it, to the song's end or to where it first starts over (see
// player_restart_count). The same walk gives the length the tools print,
// the length shown while a song plays, and the timing decision of
// song_timing.h, so they all agree with what is heard.
#pragma once

#include <cstdint>

#include "module/module.h"

// How a walk ended.
constexpr uint8_t SONG_FINISHED = 0;     // past its last position
constexpr uint8_t SONG_STARTS_OVER = 1;  // back to a row it had played
constexpr uint8_t SONG_AT_LIMIT = 2;     // still going at the walk's limit

struct SongLength {
    uint32_t timer_units;  // the card's timer-1 counts of 80 us
    uint8_t end;           // SONG_FINISHED, SONG_STARTS_OVER or SONG_AT_LIMIT
};

constexpr uint32_t TIMER_UNIT_US = 80;
// Enough for any song that ends: about an hour of ticks at 125 bpm.
constexpr uint32_t SONG_TICK_LIMIT = 200000;
constexpr uint32_t NO_TIME_LIMIT = 0xFFFFFFFF;

// Walks `module` from its first position with the switches as they stand,
// for at most SONG_TICK_LIMIT ticks and `time_limit` timer units. It runs
// the player itself and writes the voice table, so it may run only while no
// song plays: before player_init and driver_play_start of the song to be
// heard, or after driver_play_stop. The player is left stopped.
SongLength song_length(const Module* module, uint32_t time_limit = NO_TIME_LIMIT);

// Whole milliseconds of a walk's length.
inline uint32_t song_length_ms(const SongLength& length)
{
    // 80 us = 2/25 ms; split so that no step leaves 32 bits.
    return length.timer_units / 25 * 2 + length.timer_units % 25 * 2 / 25;
}
