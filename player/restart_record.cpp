// The record of played rows and loop landings; see restart_record.h.

#include "player/restart_record.h"

#include "dos/dos.h"
#include "player/flow.h"
#include "player/player.h"
#include "player/player_state.h"

namespace {

// Rows played with no loop count running, one bit per song position and
// row (a word holds 16 rows). Rows past the 64th are not recorded.
constexpr uint16_t WORDS_PER_POSITION = ROWS_PER_PATTERN / 16;
uint16_t* played_rows;
uint16_t played_row_words;
// Without those bits: a row has been recorded since the record was cleared.
uint16_t any_row_recorded;

// Landings while a loop count runs: the place and the loop state, hashed.
// When the table is full the oldest landing makes room.
struct Landing {
    uint32_t state_hash;
    uint16_t position;
    uint16_t row;
};
constexpr uint16_t LANDINGS = 32;
DOS_ABOVE_SEGMENT Landing landings[LANDINGS];
uint16_t landings_used;
uint16_t oldest_landing;

bool no_loop_count_running()
{
    if (song_flow().loop_count != 0)
        return false;
    for (uint16_t c = 0; c < player_module->channel_count; ++c)
        if (channel_states[c].loop_count != 0)
            return false;
    return true;
}

// FNV-1a over the place and every loop mark and count.
constexpr uint32_t HASH_START = 2166136261u;
constexpr uint32_t HASH_PRIME = 16777619u;

uint32_t hash_word(uint32_t hash, uint16_t word)
{
    hash = (hash ^ (word & 0xFF)) * HASH_PRIME;
    return (hash ^ (word >> 8)) * HASH_PRIME;
}

uint32_t loop_state_hash()
{
    uint32_t hash = HASH_START;
    hash = hash_word(hash, uint16_t(song_position));
    hash = hash_word(hash, pattern_row);
    hash = hash_word(hash, song_flow().loop_row);
    hash = hash_word(hash, song_flow().loop_count);
    for (uint16_t c = 0; c < player_module->channel_count; ++c) {
        hash = hash_word(hash, channel_states[c].loop_row);
        hash = hash_word(hash, channel_states[c].loop_count);
    }
    return hash;
}

// Marks the current row played; returns 1 when it had been.
int mark_row_played()
{
    const uint16_t position = uint16_t(song_position);
    if (played_rows == nullptr) {
        const int played = any_row_recorded;
        any_row_recorded = 1;
        return played;
    }
    if (position >= played_row_words / WORDS_PER_POSITION || pattern_row >= ROWS_PER_PATTERN)
        return 0;
    const uint16_t bit = uint16_t(position * ROWS_PER_PATTERN + pattern_row);
    uint16_t& word = played_rows[bit / 16];
    const uint16_t mask = uint16_t(1u << (bit % 16));
    const int played = (word & mask) != 0 ? 1 : 0;
    word = uint16_t(word | mask);
    return played;
}

// Keeps the current landing; returns 1 when the same one was kept before.
int keep_landing()
{
    const Landing landing = {loop_state_hash(), uint16_t(song_position), pattern_row};
    for (uint16_t i = 0; i < landings_used; ++i) {
        const Landing& kept = landings[i];
        if (kept.state_hash == landing.state_hash && kept.position == landing.position && kept.row == landing.row)
            return 1;
    }
    if (landings_used < LANDINGS) {
        landings[landings_used++] = landing;
    } else {
        landings[oldest_landing] = landing;
        oldest_landing = uint16_t((oldest_landing + 1) % LANDINGS);
    }
    return 0;
}

}  // namespace

void restart_record_start(uint16_t positions)
{
    restart_record_end();
    if (positions > MAX_POSITIONS)
        positions = MAX_POSITIONS;
    played_row_words = uint16_t(positions * WORDS_PER_POSITION);
    // One word more, so that a song without positions still gets a block.
    played_rows = static_cast<uint16_t*>(dos_malloc((played_row_words + 1u) * sizeof *played_rows));
    restart_record_clear();
}

void restart_record_end()
{
    dos_free(played_rows);
    played_rows = nullptr;
    played_row_words = 0;
}

void restart_record_clear()
{
    any_row_recorded = 0;
    for (uint16_t i = 0; played_rows != nullptr && i < played_row_words; ++i)
        played_rows[i] = 0;
    landings_used = 0;
    oldest_landing = 0;
}

int restart_record_visit(int landed)
{
    if (no_loop_count_running())
        return mark_row_played() && landed ? 1 : 0;
    // Inside a loop's repeats only landings are kept: a row played there
    // again by the loop itself is no restart.
    return landed ? keep_landing() : 0;
}
