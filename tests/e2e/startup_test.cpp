// The program's start-up as a user meets it: usage, help, bad switches,
// listings, the expanded-memory line and the driver's failures; error texts
// on the error stream, the exit codes, and a list that goes on after a file
// that does not load.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "program.h"

namespace {

using e2e::BANNER;
using e2e::MORE_HELP;
using e2e::USAGE;

const std::string HELP_TEXT =
    "Available switches (case sensitive):\n\n"
    "  /x      disables protracker extended speed\n"
    "  /p      disables panning effects \n"
    "  /v xx   Sets volume from 0 (silence) to 100 (loud). Default=80\n"
    "  /r      Restart a module when it's done playing\n";
const std::string BAD_SWITCH = "\aInvalid switch or option needs an argument\n\n";

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string expected_out;
    int expected_exit;
    std::string expected_err = "";
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class UsageExits : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageExits, PrintExactlyTheirTextsBeforeTouchingTheCard)
{
    const UsageCase& c = GetParam();
    std::vector<std::string> arguments = {"--output=none"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    run::Result result = e2e::run_plinkar(arguments);
    EXPECT_EQ(result.out, c.expected_out);
    EXPECT_EQ(result.exit_code, c.expected_exit);
    EXPECT_EQ(result.err, c.expected_err);
}

const std::string DRIVER_LIST = "1. Varquin GUS Driver v1.0 (Gus-SDK v2.22)\n";
const std::string LOADER_LIST = "1. S3M loader v0.1\n2. MTM loader v0.1\n3. NoiseRunner loader v0.1\n4. MOD loader v0.1\n";

INSTANTIATE_TEST_SUITE_P(
    Program, UsageExits,
    testing::Values(
        UsageCase{"NoArguments", {}, BANNER + USAGE + MORE_HELP, 255},
        UsageCase{"OnlySwitches", {"/r", "/x"}, BANNER + USAGE + MORE_HELP, 255},
        UsageCase{"Help", {"/h"}, BANNER + USAGE + HELP_TEXT, 255},
        UsageCase{"HelpStopsScanning", {"/h", "/q", "song.mod"}, BANNER + USAGE + HELP_TEXT, 255},
        UsageCase{"UnknownSwitch", {"/q", "x.mod"}, BANNER + USAGE + MORE_HELP, 255, BAD_SWITCH},
        UsageCase{"VolumeWithoutItsNumber", {"/v"}, BANNER + USAGE + MORE_HELP, 255, BAD_SWITCH},
        UsageCase{"VolumeThatIsNoNumber", {"/v", "abc", "x.mod"}, BANNER + USAGE + MORE_HELP, 255, BAD_SWITCH},
        UsageCase{"VolumeBelowTheScale", {"/v", "-10", "x.mod"}, BANNER + USAGE + MORE_HELP, 255, BAD_SWITCH},
        UsageCase{"VolumeInHexadecimal", {"/v0x40", "x.mod"}, BANNER + USAGE + MORE_HELP, 255, BAD_SWITCH},
        UsageCase{"ListWithoutItsWord", {"/l"}, BANNER + USAGE + MORE_HELP, 255, BAD_SWITCH},
        UsageCase{"ColonIsNoSwitch", {"/:", "x.mod"}, BANNER + USAGE + MORE_HELP, 255, BAD_SWITCH},
        UsageCase{"ListDrivers", {"/l", "d"}, BANNER + DRIVER_LIST, 0},
        UsageCase{"ListDriversJoined", {"/ld"}, BANNER + DRIVER_LIST, 0},
        UsageCase{"ListLoaders", {"/l", "l"}, BANNER + LOADER_LIST, 0},
        UsageCase{"ListingEndsTheSwitches", {"/ll", "/q"}, BANNER + LOADER_LIST, 0},
        UsageCase{"ListOfSomethingElse", {"/l", "x", "song.mod"}, BANNER + USAGE + MORE_HELP, 255},
        UsageCase{"DoubleSlashWithNothingAfter", {"//"}, BANNER + USAGE + MORE_HELP, 255}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

struct DriverCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string expected_error_line;
};

void PrintTo(const DriverCase& c, std::ostream* os)
{
    *os << c.name;
}

class DriverFailures : public testing::TestWithParam<DriverCase> {};

// The driver's failures end the run with exit code 0 after the start-up
// lines; the error goes to the error stream.
TEST_P(DriverFailures, EndTheRunWithTheDriverErrorAndExitCodeZero)
{
    const DriverCase& c = GetParam();
    std::vector<std::string> arguments = {"--output=none"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back("song.mod");
    run::Result result = e2e::run_plinkar(arguments, c.environment);
    EXPECT_EQ(result.exit_code, 0);
    ASSERT_EQ(result.out.rfind(BANNER, 0), 0u) << result.out;
    std::string after_banner = result.out.substr(BANNER.size());
    size_t ems_end = after_banner.find('\n');
    ASSERT_NE(ems_end, std::string::npos);
    EXPECT_EQ(after_banner.substr(ems_end + 1), "");
    EXPECT_EQ(result.err, c.expected_error_line);
}

const std::string NO_DEVICE = "Driver error: You don't have any of the supported sound-devices.\n";
const std::string NO_CARD = "Driver error: No ultrasound card found.\n";
const std::string NO_CONFIG = "Driver error: Ultrasound env. string not found...\n";

INSTANTIATE_TEST_SUITE_P(
    Program, DriverFailures,
    testing::Values(
        DriverCase{"NoCardNoVariable", {"--card=none"}, {"ULTRASND"}, NO_DEVICE},
        DriverCase{"VariableButNoCard", {"--card=none"}, {"ULTRASND=220,1,1,11,7"}, NO_CARD},
        DriverCase{"CardElsewhere", {"--card=240,1,1,11,7"}, {"ULTRASND=220,1,1,11,7"}, NO_CARD},
        DriverCase{"EmptyVariable", {}, {"ULTRASND="}, NO_CONFIG},
        DriverCase{"FourNumbers", {}, {"ULTRASND=220,1,1,11"}, NO_CONFIG},
        DriverCase{"NotNumbers", {}, {"ULTRASND=gus"}, NO_CONFIG},
        DriverCase{"DmaChannelZero", {}, {"ULTRASND=220,0,1,11,7"}, NO_CONFIG},
        DriverCase{"DmaChannelEight", {}, {"ULTRASND=220,1,8,11,7"}, NO_CONFIG},
        DriverCase{"IrqSixteen", {}, {"ULTRASND=220,1,1,16,7"}, NO_CONFIG},
        DriverCase{"NegativeIrq", {}, {"ULTRASND=220,1,1,-5,7"}, NO_CONFIG}),
    [](const testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });

TEST(Program, ReportsTheExpandedMemoryManagerBeforeTheDriver)
{
    run::Result with_ems = e2e::run_plinkar({"--output=none", "--ems=300", "--card=none", "song.mod"}, {"ULTRASND"});
    EXPECT_EQ(with_ems.out, BANNER + "EMS version 4.0 detected. Total 300 pages, free 300 pages. (fseg E000)\n");

    run::Result without = e2e::run_plinkar({"--output=none", "--ems=none", "--card=none", "song.mod"}, {"ULTRASND"});
    EXPECT_EQ(without.out, BANNER + "No EMS detected.\n");
    EXPECT_EQ(without.err, "Driver error: You don't have any of the supported sound-devices.\n");
}

// Each file that does not load is told on the error stream, with the
// operating system's reason where the system's text says only that it did
// not open; the list goes on, and the exit code says that one failed.
TEST(Program, AFileThatDoesNotLoadIsToldWithItsReasonAndTheListGoesOn)
{
    std::string folder = e2e::scratch_directory("load-failures");
    std::filesystem::create_directories(folder + "/folder.mod");
    std::ofstream(folder + "/README") << "not a module\n";
    std::ofstream(folder + "/locked.mod") << "locked";
    chmod((folder + "/locked.mod").c_str(), 0);
    struct Case {
        std::string file;
        std::string err;
    } cases[] = {
        {"missing.mod", "Plinkar Error: Error opening file\nplinkar: missing.mod: No such file or directory\n"},
        {"folder.mod", "Plinkar Error: Error opening file\nplinkar: folder.mod: Is a directory\n"},
        {"README", "Plinkar Error: Unknown module format.\n"},
        {"locked.mod", "Plinkar Error: Error opening file\nplinkar: locked.mod: Permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.file == "locked.mod" && geteuid() == 0)
            continue;  // root reads it all the same
        std::string demo = e2e::build_path("demo/demo.mod");
        run::Options options;
        options.arguments = {"--output=none", "--ems=none", "--time=0.5", "//", c.file, demo};
        options.working_directory = folder;
        run::Result result = run::run_program(e2e::plinkar_path(), options);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, c.err);
        std::string after_start = BANNER + "No EMS detected.\n" + e2e::STARTUP_LINE;
        EXPECT_EQ(result.out.rfind(after_start + "File    : " + c.file + "\nFile    : " + demo + "\n", 0), 0u)
            << result.out.substr(0, 300);
        EXPECT_TRUE(result.out.ends_with("   \n\n")) << "the next file played";
    }
}

// An argument that starts with '-' but is no option of the launcher and no
// file is refused before anything starts; after "--" it is a file name, and
// a switch after the first file is one too.
TEST(Program, ADashedArgumentIsAnUnknownOptionUnlessItIsAFile)
{
    run::Result refused = e2e::run_plinkar({"--output=none", "--ems=none", "-x", "song.mod"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "plinkar: unknown option '-x' (see --help)\n");

    run::Result result = e2e::run_plinkar({"--output=none", "--ems=none", "--", "-x", "/r"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, BANNER + "No EMS detected.\n" + e2e::STARTUP_LINE + "File    : -x\nFile    : /r\n");
    EXPECT_EQ(result.err, "Plinkar Error: Error opening file\nplinkar: -x: No such file or directory\n"
                          "Plinkar Error: Error opening file\nplinkar: /r: No such file or directory\n");
}

}  // namespace
