// Termination signals end the program from the main flow, so the exit
// handlers (the sound file's finalisation) run, also when several signals
// come at once, as timeout(1) and process-group kills send them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/audio_sinks.h"
#include "host/termination.h"
#include "machine/machine.h"

namespace {

void say_finalised()
{
    std::fputs("finalised", stderr);
    std::fflush(stderr);
}

void signalled_and_idle(std::initializer_list<int> signals)
{
    machine::install(machine::Config{});
    host::install_termination_handlers();
    std::atexit(say_finalised);
    for (int number : signals)
        raise(number);
    for (;;)
        machine::idle();  // the main flow's next platform call
}

TEST(TerminationDeathTest, OneSignalEndsTheRunThroughTheExitHandlers)
{
    EXPECT_EXIT(signalled_and_idle({SIGTERM}), testing::ExitedWithCode(128 + SIGTERM), "finalised");
}

// A pipe that has lost its reader (plinkar | head) is no reason to end the
// run: the launcher ignores SIGPIPE, the write fails and the console drops
// its text. The machine takes no part: the run ends on the TERM after it.
void broken_pipe_then_terminated()
{
    std::signal(SIGPIPE, SIG_IGN);
    signalled_and_idle({SIGPIPE, SIGTERM});
}

TEST(TerminationDeathTest, ABrokenPipeDoesNotEndTheRun)
{
    EXPECT_EXIT(broken_pipe_then_terminated(), testing::ExitedWithCode(128 + SIGTERM), "finalised");
}

TEST(TerminationDeathTest, SignalsThatComeTogetherStillLetTheExitHandlersRun)
{
    EXPECT_EXIT(signalled_and_idle({SIGTERM, SIGTERM, SIGHUP}), testing::ExitedWithCode(128 + SIGTERM), "finalised");
}

// A main flow that never reaches a platform call (a fault) is not waited
// for: a repeat after a couple of seconds ends the run at once.
void signalled_and_stuck()
{
    machine::install(machine::Config{});
    host::install_termination_handlers();
    std::atexit(say_finalised);
    raise(SIGTERM);
    sleep(3);
    raise(SIGTERM);
    for (;;)
        pause();
}

TEST(TerminationDeathTest, ARepeatEndsAStuckRunAtOnce)
{
    EXPECT_EXIT(signalled_and_stuck(), testing::ExitedWithCode(128 + SIGTERM), "^$");
}

}  // namespace

namespace {

std::string render_path()
{
    return (std::filesystem::temp_directory_path() / ("plinkar-stuck-" + std::to_string(getpid()) + ".wav")).string();
}

// A render whose main flow never gets back to the machine after a TERM:
// the repeat ends it without the exit handlers, and the file on disk still
// describes everything written before.
void rendering_and_stuck(const std::string& path)
{
    std::string error;
    auto sink = host::open_file_sink(path, host::FileFormat::wav, error);
    std::vector<int16_t> frames(2 * 100000, 1000);
    sink->write(frames.data(), 100000, host::FILE_RATE);
    signalled_and_stuck();
}

}  // namespace

TEST(TerminationDeathTest, TheForcedExitLeavesAWholeFile)
{
    std::string path = render_path();
    EXPECT_EXIT(rendering_and_stuck(path), testing::ExitedWithCode(128 + SIGTERM), "^$");
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_close(file);
    // Whole blocks of the 100000 frames are on disk; the file's size and
    // its header agree.
    EXPECT_GE(info.frames, 65536);
    EXPECT_EQ(uint64_t(info.frames) * 4 + 44, std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
