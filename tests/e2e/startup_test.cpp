// The program's start-up as a user meets it: usage, listings, the
// expanded-memory line, where the card sits and the driver's failures;
// error texts on the error stream, the exit codes, and a list that goes on
// after a file that does not load. (Bad switches and the help: script_test.)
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

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string expected_out;
    int expected_exit;
    // A case that leaves this out demands an empty error stream, not an unchecked one.
    std::string expected_err = "";
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class UsageExits : public testing::TestWithParam<UsageCase> {};

// Each comparison covers the complete stream. The expected output has no line about expanded
// memory after the banner, so a run that got as far as that start-up step would fail here.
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
        UsageCase{"ListDrivers", {"/l", "d"}, BANNER + DRIVER_LIST, 0},
        UsageCase{"ListDriversJoined", {"/ld"}, BANNER + DRIVER_LIST, 0},
        UsageCase{"ListLoaders", {"/l", "l"}, BANNER + LOADER_LIST, 0},
        UsageCase{"ListingEndsTheSwitches", {"/ll", "/q"}, BANNER + LOADER_LIST, 0},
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

// The driver's failures end the run after the start-up lines: nothing
// played, exit code 1; the error goes to the error stream.
TEST_P(DriverFailures, EndTheRunWithTheDriverErrorAndExitCodeOne)
{
    const DriverCase& c = GetParam();
    std::vector<std::string> arguments = {"--output=none"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back("song.mod");
    run::Result result = e2e::run_plinkar(arguments, c.environment);
    EXPECT_EQ(result.exit_code, 1);
    ASSERT_EQ(result.out.rfind(BANNER, 0), 0u) << result.out;
    std::string after_banner = result.out.substr(BANNER.size());
    size_t ems_end = after_banner.find('\n');
    ASSERT_NE(ems_end, std::string::npos);
    EXPECT_EQ(after_banner.substr(ems_end + 1), "");
    EXPECT_EQ(result.err, c.expected_error_line);
}

const std::string NO_DEVICE = "plinkar: Driver error: You don't have any of the supported sound-devices.\n";
const std::string NO_CARD = "plinkar: Driver error: No ultrasound card found.\n";
const std::string NO_CONFIG = "plinkar: Driver error: Ultrasound env. string not found...\n";

INSTANTIATE_TEST_SUITE_P(
    Program, DriverFailures,
    testing::Values(
        DriverCase{"NoCardNoVariable", {"--card=none"}, {"ULTRASND"}, NO_DEVICE},
        DriverCase{"NoCardTakesTheVariableAway", {"--card=none"}, {"ULTRASND=220,1,1,11,7"}, NO_DEVICE},
        DriverCase{"VariableKeptButNoCard", {"--card=none", "--keep-ultrasnd"}, {"ULTRASND=220,1,1,11,7"}, NO_CARD},
        DriverCase{"VariableKeptCardElsewhere", {"--card=240,1,1,11,7", "--keep-ultrasnd"},
                   {"ULTRASND=220,1,1,11,7"}, NO_CARD},
        DriverCase{"VariableNoPlaceOfACard", {}, {"ULTRASND=300,1,1,11,7"}, NO_CARD},
        DriverCase{"EmptyVariable", {}, {"ULTRASND="}, NO_CONFIG},
        DriverCase{"FourNumbers", {}, {"ULTRASND=220,1,1,11"}, NO_CONFIG},
        DriverCase{"NotNumbers", {}, {"ULTRASND=gus"}, NO_CONFIG},
        DriverCase{"DmaChannelZero", {}, {"ULTRASND=220,0,1,11,7"}, NO_CONFIG},
        DriverCase{"DmaChannelEight", {}, {"ULTRASND=220,1,8,11,7"}, NO_CONFIG},
        DriverCase{"IrqSixteen", {}, {"ULTRASND=220,1,1,16,7"}, NO_CONFIG},
        DriverCase{"NegativeIrq", {}, {"ULTRASND=220,1,1,-5,7"}, NO_CONFIG}),
    [](const testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });

// The card and ULTRASND agree: without --card the card sits where the
// user's ULTRASND says (DOSBox's setting plays as it is), or at the default;
// with --card it sits there and the program's ULTRASND says so too.
TEST(Program, TheCardSitsWhereUltrasndSaysOrUltrasndFollowsTheCard)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string ultrasnd;  // the user's; empty: unset
    } cases[] = {
        {{}, "240,3,3,5,5"},
        {{}, "260,7,6,12,15"},
        {{}, " 0x210, 1, 1, 11, 0 and more"},  // as the system reads it
        {{}, ""},
        {{"--card=240,5,5,5,5"}, "220,1,1,11,7"},
        {{"--card=240,5,5,5,5"}, ""},
        {{"--card=240,5,5,5,5", "--keep-ultrasnd"}, "240,5,5,5,5"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--output=none", "--ems=none", "--time=0.1"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(e2e::build_path("demo/demo.mod"));
        SCOPED_TRACE((c.arguments.empty() ? "" : c.arguments[0]) + " ULTRASND=" + c.ultrasnd);
        run::Result result =
            e2e::run_plinkar(arguments, {c.ultrasnd.empty() ? "ULTRASND" : "ULTRASND=" + c.ultrasnd});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find(e2e::STARTUP_LINE), std::string::npos) << result.out;
    }
}

TEST(Program, ReportsTheExpandedMemoryManagerBeforeTheDriver)
{
    run::Result with_ems = e2e::run_plinkar({"--output=none", "--ems=300", "--card=none", "song.mod"}, {"ULTRASND"});
    EXPECT_EQ(with_ems.out, BANNER + "EMS version 4.0 detected. Total 300 pages, free 300 pages. (fseg E000)\n");

    run::Result without = e2e::run_plinkar({"--output=none", "--ems=none", "--card=none", "song.mod"}, {"ULTRASND"});
    EXPECT_EQ(without.out, BANNER + "No EMS detected.\n");
    EXPECT_EQ(without.err, "plinkar: Driver error: You don't have any of the supported sound-devices.\n");
}

// Each file that does not load is told on the error stream in one line
// that names it, with the operating system's reason where the system's
// text says only that it did not open; the list goes on, and the exit code
// says that one failed.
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
        {"missing.mod", "plinkar: missing.mod: Error opening file (No such file or directory)\n"},
        {"folder.mod", "plinkar: folder.mod: Error opening file (Is a directory)\n"},
        {"README", "plinkar: README: Unknown module format.\n"},
        {"locked.mod", "plinkar: locked.mod: Error opening file (Permission denied)\n"},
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
    EXPECT_EQ(result.err, "plinkar: -x: Error opening file (No such file or directory)\n"
                          "plinkar: /r: Error opening file (No such file or directory)\n");
}

}  // namespace
