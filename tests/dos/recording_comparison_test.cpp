// The comparison of a DOSBox recording with the host render, given made-up
// recordings: DOSBox's dropped blocks (planted as 1024-frame runs of exact
// silence on its block grid) are found and left out of the measure, the
// song's own pauses are not taken for them, and a recording with more than
// the bound fails with that reason. The runner counts them alike.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "recording_comparison.h"
#include "support/run_program.h"
#include "support/scratch_folders.h"

namespace {

using recording::DOSBOX_BLOCK_FRAMES;
using recording::SAMPLE_RATE;

constexpr size_t HOST_LEAD = 2000;   // frames before the song starts
constexpr size_t DOS_LEAD = 13000;   // DOSBox's own start takes longer
constexpr double SONG_SECONDS = 20;

// A tone whose loudness swells gently, 3 % either way, left and right a
// quarter turn apart (so never both exactly zero); silent from gap_first for
// gap_frames frames of the song. Less than a window of silence follows it,
// so that the envelopes compare the song alone.
recording::Sound song(size_t lead, size_t gap_first = 0, size_t gap_frames = 0)
{
    recording::Sound sound;
    sound.sample_rate = SAMPLE_RATE;
    size_t frames = size_t(SONG_SECONDS * SAMPLE_RATE);
    sound.samples.assign((lead + frames + recording::WINDOW_FRAMES / 2) * 2, 0);
    for (size_t i = 0; i < frames; ++i) {
        if (i >= gap_first && i < gap_first + gap_frames)
            continue;
        double t = double(i) / SAMPLE_RATE;
        double level = 8000 * (1 + 0.03 * std::sin(2 * std::numbers::pi * 0.4 * t));
        double phase = 2 * std::numbers::pi * 440 * t;
        sound.samples[2 * (lead + i)] = int16_t(std::lround(level * std::sin(phase)));
        sound.samples[2 * (lead + i) + 1] = int16_t(std::lround(level * std::cos(phase)));
    }
    return sound;
}

// DOSBox's mixer had nothing for `blocks` blocks from block `block` on.
void drop(recording::Sound& sound, size_t block, size_t blocks = 1)
{
    std::fill(sound.samples.begin() + std::ptrdiff_t(2 * block * DOSBOX_BLOCK_FRAMES),
              sound.samples.begin() + std::ptrdiff_t(2 * (block + blocks) * DOSBOX_BLOCK_FRAMES), int16_t(0));
}

TEST(RecordingComparison, FindsDroppedBlocksAndLeavesThemOut)
{
    recording::Sound host = song(HOST_LEAD);
    recording::Sound dos = song(DOS_LEAD);
    const std::vector<size_t> planted = {40, 101, 230, 388, 512, 700};
    for (size_t block : planted)
        drop(dos, block);
    drop(dos, 600, 2);  // two in a row

    recording::Comparison c = recording::compare(dos, host);
    ASSERT_TRUE(c.failure.empty()) << c.failure;
    EXPECT_EQ(c.dropped_blocks, 8u);
    ASSERT_EQ(c.dropped.size(), 7u);
    std::vector<size_t> found;
    for (const recording::DroppedRun& run : c.dropped)
        found.push_back(run.first_frame / DOSBOX_BLOCK_FRAMES);
    EXPECT_EQ(found, (std::vector<size_t>{40, 101, 230, 388, 512, 600, 700}));
    EXPECT_EQ(c.dropped[5].blocks, 2u);
    // A block touches one or two 50 ms windows; the double one two or three.
    EXPECT_GE(c.windows_left_out, 8u);
    EXPECT_LE(c.windows_left_out, 16u);
    EXPECT_NEAR(c.dos_seconds, SONG_SECONDS, 0.01);

    // Left out, the gaps cost nothing; kept, they would fail the 0.9 bar.
    EXPECT_GT(c.correlation_drift_allowed, 0.99);
    EXPECT_LT(recording::correlation_with_dropped_blocks_kept(dos, host), 0.9);
}

// The song's own pauses are not dropped blocks, off DOSBox's block grid as
// they mostly are, or on it (the host render is silent there too).
TEST(RecordingComparison, TakesNoPauseOfTheSongForADroppedBlock)
{
    struct Case {
        const char* name;
        size_t first_frame;  // of the recording
        size_t frames;
    };
    for (const Case& c : {Case{"off the grid", 100 * DOSBOX_BLOCK_FRAMES + 300, 5000},
                          Case{"on the grid", 100 * DOSBOX_BLOCK_FRAMES, 3 * DOSBOX_BLOCK_FRAMES}}) {
        size_t pause = c.first_frame - DOS_LEAD;
        recording::Comparison comparison =
            recording::compare(song(DOS_LEAD, pause, c.frames), song(HOST_LEAD, pause, c.frames));
        EXPECT_TRUE(comparison.failure.empty()) << c.name << ": " << comparison.failure;
        EXPECT_EQ(comparison.dropped_blocks, 0u) << c.name;
        EXPECT_EQ(comparison.windows_left_out, 0u) << c.name;
        EXPECT_GT(comparison.correlation_drift_allowed, 0.99) << c.name;
    }
}

TEST(RecordingComparison, FailsWithTheReasonWhenTooManyBlocksWereDropped)
{
    recording::Sound host = song(HOST_LEAD);
    recording::Sound dos = song(DOS_LEAD);
    size_t bound = size_t(SONG_SECONDS * recording::DROPPED_BLOCKS_PER_SECOND_MAX);
    for (size_t i = 0; i <= bound; ++i)
        drop(dos, 30 + 60 * i);

    recording::Comparison c = recording::compare(dos, host);
    EXPECT_EQ(c.dropped_blocks, bound + 1);
    EXPECT_EQ(c.dropped_blocks_max, bound);
    EXPECT_NE(c.failure.find("DOSBox dropped " + std::to_string(bound + 1) + " blocks of 1024 frames"),
              std::string::npos)
        << c.failure;
    EXPECT_NE(c.failure.find("at most " + std::to_string(bound)), std::string::npos) << c.failure;
    EXPECT_NE(c.failure.find("too busy"), std::string::npos) << c.failure;
}

// What plinkar-dosbox says of a recording (as it says after --capture).
std::string runner_count(const recording::Sound& sound, const std::string& name)
{
    std::string path = (std::filesystem::path(scratch::folder("dos-scratch", "dropped-blocks-" + name)) / name).string();
    recording::write_wav(path, sound);
    run::Options options;
    options.arguments = {"--dropped-blocks=" + path};
    run::Result result = run::run_program((std::filesystem::path(PLINKAR_BUILD_DIR) / "plinkar-dosbox").string(), options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.err;
}

TEST(RecordingComparison, TheRunnerCountsTheDroppedBlocksAlike)
{
    recording::Sound dos = song(DOS_LEAD);
    EXPECT_EQ(runner_count(dos, "NONE.WAV"), "plinkar-dosbox: DOSBox dropped 0 blocks of 1024 frames from the recording\n");
    drop(dos, 101);
    EXPECT_EQ(runner_count(dos, "ONE.WAV"), "plinkar-dosbox: DOSBox dropped 1 block of 1024 frames from the recording "
                                            "(recorded as silence: the host was too busy)\n");
    for (size_t block : {40, 230, 388})
        drop(dos, size_t(block));
    drop(dos, 600, 2);
    EXPECT_NE(runner_count(dos, "SIX.WAV").find("dropped 6 blocks"), std::string::npos);
    size_t pause = 100 * DOSBOX_BLOCK_FRAMES + 300 - DOS_LEAD;
    EXPECT_NE(runner_count(song(DOS_LEAD, pause, 5000), "PAUSE.WAV").find("dropped 0 blocks"), std::string::npos);
}

}  // namespace
