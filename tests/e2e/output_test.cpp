// Runs that never play leave the audio device alone: no chatter from it.
#include <gtest/gtest.h>

#include "program.h"

namespace {

TEST(Program, RunsThatNeverPlayDoNotOpenTheAudioDevice)
{
    const std::string bad_switch = "plinkar: unknown switch '/q' (see --help)\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string err;  // the program's own text, and nothing of the device
    } cases[] = {{{"/l", "d"}, ""}, {{"/h"}, ""}, {{"/q"}, bad_switch}};
    for (const Case& c : cases) {
        run::Result result = e2e::run_plinkar(c.arguments);
        EXPECT_EQ(result.err, c.err) << c.arguments[0];
    }
}

}  // namespace
