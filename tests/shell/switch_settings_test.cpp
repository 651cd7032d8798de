// What the switches leave in the program-wide settings that the player and
// the driver read. Each case runs the whole program in a process of its own
// (settings start at their initial values there) on a machine without a
// card, so it stops right after start-up with the driver's error, and then
// shows the settings it was left with.
#include "driver/driver.h"
#include "dos/host/host_console.h"
#include "machine/machine.h"
#include "player/player.h"
#include "shell/main.h"
#include "argument_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The settings with their values after a run without switches. Whatever
// the switches, the output settings are 44100 Hz, 16-bit stereo (mode 3)
// and device 0 (autodetect).
struct Settings {
    unsigned restart = 0;
    unsigned extended_speed = 1;
    unsigned panning_effects = 1;
    unsigned volume = 80;
    unsigned mix = 44100;
    unsigned mode = 3;
    unsigned device = 0;
};

std::string describe(int returned, const Settings& s)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "returned %d restart %u extended %u panning %u volume %u mix %u mode %u device %u", returned,
                  s.restart, s.extended_speed, s.panning_effects, s.volume, s.mix, s.mode, s.device);
    return text;
}

// Runs the program with the switches and a file name, then writes what it
// left in the settings to the error stream and ends the process.
[[noreturn]] void run_and_show_settings(const std::vector<std::string>& switches)
{
    std::freopen("/dev/null", "w", stdout);  // the program's own lines are not looked at here
    machine::install(machine::Config{.card_present = false, .ems_present = false});
    unsetenv("ULTRASND");
    std::vector<std::string> arguments = switches;
    arguments.push_back("song.mod");
    ArgumentList list(std::move(arguments));

    int returned = plinkar_main(list.argc(), list.argv());
    host_console_flush();
    std::fflush(stdout);
    Settings left{restart_when_done, extended_speed_enabled, panning_effects_enabled, master_volume,
                  mix_frequency, mode_flags, device_number};
    std::fprintf(stderr, "%s\n", describe(returned, left).c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

struct SwitchCase {
    const char* name;
    std::vector<std::string> switches;
    Settings expected;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}

class SwitchSettingsDeathTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchSettingsDeathTest, LeaveTheirSettingsForThePlayerAndTheDriver)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SwitchCase& c = GetParam();
    // The driver's error (on the error stream) ends the run with 1 (nothing
    // played) once the settings are made.
    EXPECT_EXIT(run_and_show_settings(c.switches), testing::ExitedWithCode(0),
                "^plinkar: Driver error: You don't have any of the supported sound-devices.\n" +
                    describe(1, c.expected) + "\n$");
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchSettingsDeathTest,
    testing::Values(
        SwitchCase{"None", {}, {}},
        SwitchCase{"NoExtendedSpeed", {"/x"}, {.extended_speed = 0}},
        SwitchCase{"NoPanningEffects", {"/p"}, {.panning_effects = 0}},
        SwitchCase{"RestartWhenDone", {"/r"}, {.restart = 1}},
        SwitchCase{"ThreeInOne", {"/xpr"}, {.restart = 1, .extended_speed = 0, .panning_effects = 0}},
        SwitchCase{"AcceptedAndIgnored", {"/m", "/8", "/f", "x", "/d", "/r"}, {}},
        SwitchCase{"AcceptedAndIgnoredJoined", {"/m8fx", "/dy", "/p"}, {.panning_effects = 0}},
        SwitchCase{"VolumeInNextArgument", {"/v", "50"}, {.volume = 50}},
        SwitchCase{"VolumeInSameArgument", {"/v37"}, {.volume = 37}},
        SwitchCase{"VolumeAfterOtherLetters", {"/xv5"}, {.extended_speed = 0, .volume = 5}},
        SwitchCase{"VolumeSilent", {"/v", "0"}, {.volume = 0}},
        SwitchCase{"VolumeLoudest", {"/v", "100"}, {.volume = 100}},
        SwitchCase{"VolumeLeadingZeros", {"/v", "0064"}, {.volume = 64}},
        SwitchCase{"LaterVolumeWins", {"/v", "10", "/v", "20"}, {.volume = 20}},
        SwitchCase{"SwitchesEndAtDoubleSlash", {"/x", "//", "/p"}, {.extended_speed = 0}}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// /v takes a number from 0 to 100 and nothing else: any other value is a bad
// switch (its text, the usage, exit code 255), not a silent song.
class RefusedVolume : public testing::TestWithParam<const char*> {};

TEST_P(RefusedVolume, IsABadSwitch)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_and_show_settings({"/v", GetParam()}), testing::ExitedWithCode(255),
                "^plinkar: \aInvalid switch or option needs an argument\n\n$");
}

INSTANTIATE_TEST_SUITE_P(Switches, RefusedVolume,
                         testing::Values("abc", "-10", "0x40", "101", "300", "99999999999999999999", "64k", "+7",
                                         "  42", "", "-"));

}  // namespace
