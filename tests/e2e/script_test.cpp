// Runs as a script sees them: an exit code that says whether every file
// played, one error line per failure that names its file, an endless render
// into a file refused before anything is written, one help, and switch
// errors that say what the switch takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "program.h"
#include "song_checks.h"
#include "support/module_builders.h"

namespace fs = std::filesystem;

namespace {

std::string demo(const std::string& name)
{
    return e2e::build_path("demo/" + name);
}

std::string empty_song(const std::string& folder)
{
    builders::ModDescription mod;
    mod.song_length = 0;
    mod.samples.push_back({"s", std::nullopt, 0, 64, 0, 0, builders::ramp(256)});
    std::string path = folder + "/empty.mod";
    builders::Bytes bytes = builders::build_mod(mod);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// ---------------------------------------------------------------- exit status

// A run in which no file played exits 1 with its reason on the error
// stream, and leaves no render.
TEST(Script, ARunThatPlaysNothingExitsOneWithItsReasonAndMakesNoFile)
{
    std::string folder = e2e::scratch_directory("plays-nothing");
    std::ofstream(folder + "/bad.mod") << std::string(2000, 'x');
    std::string empty = empty_song(folder);
    std::string wav = folder + "/out.wav";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string err;
    } cases[] = {
        {{"--card=none", demo("demo.mod")}, {},
         "plinkar: Driver error: You don't have any of the supported sound-devices.\n"},
        {{"--card=220,1,1,11,7", "--keep-ultrasnd", demo("demo.mod")}, {"ULTRASND=260,1,1,11,7"},
         "plinkar: Driver error: No ultrasound card found.\n"},
        {{"--keep-ultrasnd", demo("demo.mod")}, {"ULTRASND=260"},
         "plinkar: Driver error: Ultrasound env. string not found...\n"},
        {{"//", folder + "/bad.mod", folder + "/gone.mod"}, {},
         "plinkar: " + folder + "/bad.mod: Unknown module format.\n" + "plinkar: " + folder +
             "/gone.mod: Error opening file (No such file or directory)\n"},
        {{"//", empty}, {}, "plinkar: " + empty + ": The song has no positions\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        std::vector<std::string> arguments = {"-o", wav, "--ems=none"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        run::Result result = e2e::run_plinkar(arguments, c.environment);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(fs::exists(wav));
    }
}

// ---------------------------------------------------------------- error lines

// Each failure is one line on the error stream that names its file, once,
// however the output is taken: with the WAV stream on standard output, the
// console's own text goes to the error stream with it, and each error line
// still stands whole.
TEST(Script, EveryErrorLineNamesItsFileOnce)
{
    std::string folder = e2e::scratch_directory("error-lines");
    std::ofstream(folder + "/bad.mod") << std::string(2000, 'x');
    const std::string bad_line = "plinkar: bad.mod: Unknown module format.\n";
    const std::string gone_line = "plinkar: gone.mod: Error opening file (No such file or directory)\n";
    for (const std::string& output : {folder + "/l.wav", std::string("-")}) {
        SCOPED_TRACE(output);
        run::Options options;
        options.arguments = {"-o", output, "--ems=none", "--time=0.3", demo("demo.mod"), "bad.mod", "gone.mod",
                             demo("demo.s3m")};
        options.working_directory = folder;
        run::Result result = run::run_program(e2e::plinkar_path(), options);
        EXPECT_EQ(result.exit_code, 1);
        if (output == "-") {
            EXPECT_EQ(result.out.substr(0, 4), "RIFF");
            EXPECT_EQ(count_of(result.err, bad_line), 1u) << result.err;
            EXPECT_EQ(count_of(result.err, gone_line), 1u) << result.err;
            EXPECT_EQ(count_of(result.err, "\nplinkar: "), 2u) << result.err;
        } else {
            EXPECT_EQ(result.err, bad_line + gone_line);
            // Each 0.3 s from its play start, the render holding it from its
            // first tick, a tick (20 ms) later.
            EXPECT_GT(e2e::read_sound(output).seconds, 0.55) << "both good files played";
        }
    }
}

// ---------------------------------------------------------------- endless renders

// Songs that play for ever, into a file on disk without --time, would fill
// the disk: refused (exit 2) before anything is written, an older file of
// that name left as it was.
TEST(Script, AnEndlessRenderIntoAFileIsRefusedBeforeAnythingIsWritten)
{
    std::string folder = e2e::scratch_directory("endless-refused");
    std::ofstream(folder + "/old.wav") << "older file";
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
        std::string endless;  // how the message names it
    } cases[] = {
        {{"/r"}, "new.wav", "/r"},
        {{"--repeat=-1"}, "new.flac", "--repeat=-1"},
        {{"--repeat=-1", "/r"}, "old.wav", "--repeat=-1"},
        {{"/xr"}, "old.wav", "/r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.output);
        run::Options options;
        options.arguments = {"-o", c.output, "--ems=none"};
        options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
        options.arguments.push_back(demo("demo.mod"));
        options.working_directory = folder;
        run::Result result = run::run_program(e2e::plinkar_path(), options);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "plinkar: " + c.endless + " plays each song for ever: a render into " + c.output +
                                  " needs --time=SECONDS (or --repeat=N)\n");
    }
    EXPECT_FALSE(fs::exists(folder + "/new.wav"));
    EXPECT_FALSE(fs::exists(folder + "/new.flac"));
    std::ifstream old(folder + "/old.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "older file");
}

// With an end (--time, a count of rounds) the same songs render; into a
// pipe an endless song plays on until its reader is done.
TEST(Script, AnEndlessSongRendersWithAnEndOrIntoAPipe)
{
    std::string folder = e2e::scratch_directory("endless-with-end");
    std::string wav = folder + "/out.wav";
    run::Result timed = e2e::run_plinkar({"-o", wav, "--ems=none", "--time=0.5", "/r", demo("demo.mod")});
    EXPECT_EQ(timed.exit_code, 0) << timed.err;
    EXPECT_NEAR(e2e::read_sound(wav).seconds, 0.5, 0.3);  // and the upload's silence

    std::string one_round = folder + "/round.wav";
    run::Result rounds = e2e::run_plinkar({"-o", one_round, "--ems=none", "--repeat=1", "/r", demo("demo.mtm")});
    EXPECT_EQ(rounds.exit_code, 0) << rounds.err;
    double song = e2e::trace_song(demo("demo.mtm"), 60000).seconds;
    EXPECT_NEAR(e2e::read_sound(one_round).seconds, 2 * song, 0.1 * song + 0.5);

    run::Options piped;
    piped.arguments = {"-o", "-", "--ems=none", "/r", demo("demo.mod")};
    piped.timeout_ms = 1500;  // then the test stops it
    run::Result endless = run::run_program(e2e::plinkar_path(), piped);
    EXPECT_TRUE(endless.timed_out) << "the endless song did not play on";
    EXPECT_EQ(endless.out.substr(0, 4), "RIFF");
    EXPECT_GT(endless.out.size(), 1000000u);
    EXPECT_EQ(endless.err.find("plinkar: "), std::string::npos) << endless.err;
}

// ---------------------------------------------------------------- help and switches

// --help and /h give the one help, exit 0: the switches, the launcher's
// options and the keys, each once.
TEST(Script, OneHelpListsTheSwitchesTheOptionsAndTheKeysOnce)
{
    run::Result help = e2e::run_plinkar({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    for (const char* line : {"\n  /x ", "\n  /p ", "\n  /v N ", "\n  /r ", "\n  /l d ", "\n  /l l ", "\n  /h ",
                             "\n  --output=live ", "\n  --repeat=N ", "\n  --time=SECONDS ", "\n  --card=none ",
                             "\n  --keep-ultrasnd ", "\n  -h, --help ", "\n  Space ", "\n  Esc, q ", "\n  h, ? "})
        EXPECT_EQ(count_of(help.out, line), 1u) << line;
    for (const std::vector<std::string>& same : {std::vector<std::string>{"/h"}, {"/x", "/h", "/q", "song.mod"}}) {
        run::Result result = e2e::run_plinkar(same);
        EXPECT_EQ(result.exit_code, 0) << same[0];
        EXPECT_EQ(result.out, help.out) << same[0];
    }
}

// A switch's own error says what it takes, and a switch after the first
// file is refused: exit 255 before anything plays (nothing on standard
// output, no file).
TEST(Script, ASwitchErrorSaysWhatTheSwitchTakes)
{
    std::string folder = e2e::scratch_directory("switch-errors");
    std::string wav = folder + "/out.wav";
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"/v", "150", "x.mod"}, "/v takes a volume from 0 to 100, not '150'"},
        {{"/v", "abc", "x.mod"}, "/v takes a volume from 0 to 100, not 'abc'"},
        {{"/v0x40", "x.mod"}, "/v takes a volume from 0 to 100, not '0x40'"},
        {{"/xv"}, "/v takes a volume from 0 to 100"},
        {{"/l", "x", "x.mod"}, "/l takes d (to list the sound drivers) or l (to list the module loaders), not 'x'"},
        {{"/f"}, "/f takes a value (which it ignores)"},
        {{"/q", "x.mod"}, "unknown switch '/q' (see --help)"},
        {{"/xpq", "x.mod"}, "unknown switch '/q' (see --help)"},
        {{"/:", "x.mod"}, "unknown switch '/:' (see --help)"},
        {{demo("demo.mod"), "/v", "50"},
         "'/v' is a switch after a file name: switches come first (a // before the files makes it a file name)"},
        {{"/r", demo("demo.mod"), demo("demo.s3m"), "/x"},
         "'/x' is a switch after a file name: switches come first (a // before the files makes it a file name)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        std::vector<std::string> arguments = {"-o", wav, "--time=1"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        run::Result result = e2e::run_plinkar(arguments);
        EXPECT_EQ(result.exit_code, 255);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "plinkar: " + c.err + "\n");
        EXPECT_FALSE(fs::exists(wav));
    }
}

// After the first file an argument that holds a further '/', or names an
// existing file (here a folder), is a file name by the README's rule, not
// a switch.
TEST(Script, APathAfterTheFirstFileIsAFileName)
{
    std::string wav = e2e::scratch_directory("paths-after") + "/out.wav";
    run::Result result = e2e::run_plinkar({"-o", wav, "--ems=none", demo("demo.mtm"), "/nowhere/x.mod", "/tmp"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "plinkar: /nowhere/x.mod: Error opening file (No such file or directory)\n"
                          "plinkar: /tmp: Error opening file (Is a directory)\n");
    EXPECT_TRUE(fs::exists(wav)) << "the first file played";
}

}  // namespace
