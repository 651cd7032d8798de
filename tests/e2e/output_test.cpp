// Runs that never play leave the audio device alone: no chatter from it.
#include <gtest/gtest.h>

#include "program.h"

namespace {

TEST(Program, RunsThatNeverPlayDoNotOpenTheAudioDevice)
{
    for (std::vector<std::string> arguments : {std::vector<std::string>{"/l", "d"}, {"/h"}, {"/q"}}) {
        run::Result result = e2e::run_plinkar(arguments);
        EXPECT_EQ(result.err, "") << arguments[0];
    }
}

}  // namespace
