// Termination signals end the program from the main flow, so the exit
// handlers (the sound file's finalisation) run, also when several signals
// come at once, as timeout(1) and process-group kills send them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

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
    machine::install_termination_handlers();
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

TEST(TerminationDeathTest, SignalsThatComeTogetherStillLetTheExitHandlersRun)
{
    EXPECT_EXIT(signalled_and_idle({SIGTERM, SIGTERM, SIGHUP}), testing::ExitedWithCode(128 + SIGTERM), "finalised");
}

// A main flow that never reaches a platform call (a fault) is not waited
// for: a repeat after a couple of seconds ends the run at once.
void signalled_and_stuck()
{
    machine::install(machine::Config{});
    machine::install_termination_handlers();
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
