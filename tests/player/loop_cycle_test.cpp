// Endless pattern loops count as the song starting over, once per round of
// their cycle; loops that play out, however long, never do.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "player/player.h"
#include "player/player_state.h"
#include "song.h"

namespace {

struct Outcome {
    std::vector<uint32_t> restart_ticks;  // the tick (from 0) in which each restart was counted
    bool finished = false;
};

// Ticks the player until the song ends, at most limit ticks, and notes the
// restarts counted from now on.
Outcome play(uint32_t limit)
{
    Outcome outcome;
    uint16_t restarts = player_restart_count();
    for (uint32_t t = 0; t < limit && !player_finished(); ++t) {
        player_tick();
        if (player_restart_count() != restarts) {
            restarts = player_restart_count();
            outcome.restart_ticks.push_back(t);
        }
    }
    outcome.finished = player_finished() != 0;
    return outcome;
}

struct LoopCase {
    const char* name;
    std::vector<std::tuple<int, int, int, uint8_t>> cells;  // pattern, row, channel, Exy (SBx)
    std::vector<uint8_t> order;
    // At speed 1 a tick is a row: the rows played before each counted restart.
    std::vector<uint32_t> restart_ticks;
};

// Plays an endless case up to its last restart listed (the song has not
// finished), a finite one for at most limit ticks: it must end by itself.
void check_loops(const LoopCase* cases, size_t count, bool scream_tracker_order, uint32_t limit)
{
    for (size_t i = 0; i < count; ++i) {
        const LoopCase& c = cases[i];
        Song song(3, 2, 1);
        song.order(c.order);
        for (auto [p, r, ch, param] : c.cells)
            song.at(uint16_t(p), uint16_t(r), uint8_t(ch), {OP_PT_EXTENDED, param});
        Module* module = song.build();
        if (scream_tracker_order)
            take_scream_tracker_order(module->rules);
        start_player(&song.module());
        const Outcome outcome = play(c.restart_ticks.empty() ? limit : c.restart_ticks.back() + 1);
        EXPECT_EQ(outcome.restart_ticks, c.restart_ticks) << c.name;
        EXPECT_EQ(outcome.finished, c.restart_ticks.empty()) << c.name;
    }
}

}  // namespace

// Two E6x on one channel share its mark and count and re-arm each other:
// the cycle is found after a round or two and each further round counts once.
TEST(EndlessLoop, ProtrackerLoopsThatReArmEachOtherStartTheSongOver)
{
    const LoopCase endless[] = {
        // Jumps from row 2, 2, 4, 2 | 4, 2 | ...: 3 + 3 + 5 + 3 rows, then rounds of 8.
        {"two E62 with one mark", {{0, 2, 0, 0x62}, {0, 4, 0, 0x62}}, {0}, {14, 22, 30, 38}},
        // Counts 1 | 3, 2, 1 | 3, 2, 1: found at the seventh jump, rounds of 4 + 2 + 2 rows.
        {"E61 and E63 with one mark", {{0, 1, 0, 0x61}, {0, 3, 0, 0x63}}, {0}, {18, 26, 34}},
        // The state after the second jump is that after the first: rounds of rows 5 to 8.
        {"E60 marks the loop", {{0, 5, 0, 0x60}, {0, 6, 0, 0x61}, {0, 8, 0, 0x61}}, {0}, {11, 15, 19}},
        {"in the second position", {{1, 2, 0, 0x62}, {1, 4, 0, 0x62}}, {0, 1}, {64 + 14, 64 + 22, 64 + 30}},
    };
    check_loops(endless, std::size(endless), false, 0);
}

TEST(EndlessLoop, LoopsThatPlayOutAreNoRestart)
{
    const LoopCase finite[] = {
        {"E62 on two channels in one row", {{0, 2, 0, 0x62}, {0, 2, 1, 0x62}}, {0}, {}},
        {"a loop nested in another channel's", {{0, 0, 0, 0x60}, {0, 3, 0, 0x61}, {0, 1, 1, 0x60}, {0, 2, 1, 0x61}}, {0}, {}},
        {"loops overlapping on two channels", {{0, 0, 0, 0x60}, {0, 2, 0, 0x61}, {0, 1, 1, 0x60}, {0, 3, 1, 0x61}}, {0}, {}},
        {"E62 on two channels, each re-arming the other's once", {{0, 2, 0, 0x62}, {0, 4, 1, 0x62}}, {0}, {}},
        // 16 x 16 x 16 rounds of the innermost loop: over 4000 loop jumps.
        {"E6F nested three deep", {{0, 1, 0, 0x60}, {0, 2, 0, 0x6F}, {0, 3, 1, 0x6F}, {0, 4, 2, 0x6F}}, {0}, {}},
    };
    check_loops(finite, std::size(finite), false, 20000);
}

// Scream Tracker loops share one state: most combinations play out, but an
// SB0 on the row of a loop that has just played out takes the mark back
// there, and a later SBx then loops to it for ever.
TEST(EndlessLoop, ScreamTrackerLoops)
{
    const LoopCase finite[] = {
        {"SB1 twice in one pattern", {{0, 1, 0, 0x61}, {0, 3, 1, 0x61}}, {0}, {}},
        {"two SB2 on one channel", {{0, 2, 0, 0x62}, {0, 4, 0, 0x62}}, {0}, {}},
        {"SB2 on two channels in one row", {{0, 2, 0, 0x62}, {0, 2, 1, 0x62}}, {0}, {}},
        {"SB0 and SB2 on one row", {{0, 2, 0, 0x60}, {0, 2, 1, 0x62}}, {0}, {}},
    };
    check_loops(finite, std::size(finite), true, 2000);
    const LoopCase endless[] = {
        // Jumps from row 2 to 0, then from row 4 to 2 for ever: 3 + 5 + 3 rows, then rounds of 3.
        {"SB1, then SB0 on its row, then SB1", {{0, 2, 0, 0x61}, {0, 2, 1, 0x60}, {0, 4, 0, 0x61}}, {0}, {11, 14, 17}},
    };
    check_loops(endless, std::size(endless), true, 0);
}

// A position key leaves the loop: the song plays on from the next position,
// and the count stays as it was.
TEST(EndlessLoop, APositionKeyLeavesTheLoopAndTheSearchStartsAfresh)
{
    Song song(1, 2, 1);
    song.order({0, 1});
    song.at(0, 2, 0, {OP_PT_EXTENDED, 0x62});
    song.at(0, 4, 0, {OP_PT_EXTENDED, 0x62});
    start_player(song.build());
    EXPECT_EQ(play(15).restart_ticks.size(), 1u);
    player_next_position();
    const Outcome rest = play(1000);
    EXPECT_TRUE(rest.restart_ticks.empty());
    EXPECT_TRUE(rest.finished);
    EXPECT_EQ(player_restart_count(), 1);
}
