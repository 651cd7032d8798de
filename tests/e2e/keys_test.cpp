// Playing on a terminal: the position keys move the song, Space goes on to
// the next file, Esc and q end the run, p pauses, h lists the keys, Ctrl-C
// ends the run and then the program by its signal, and the terminal is left
// as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "program.h"
#include "song_checks.h"
#include "support/module_builders.h"

namespace {

TEST(Program, KeysMoveTheSongAndEndTheRunOnATerminal)
{
    std::string demo = e2e::build_path("demo/demo.mod");
    run::Options options;
    options.arguments = {"--output=none", "--ems=none", "//", demo, demo};
    options.on_terminal = true;
    options.timeout_ms = 60000;
    options.events = {
        run::type("+", "Mod Type :", 800),
        run::type("-", "songpos:1 ", 1600),
        run::type(" ", "", 2400),
        run::type("\x1b", "", 3600),
    };
    run::Result result = run::run_program(e2e::plinkar_path(), options);

    ASSERT_FALSE(result.timed_out) << result.out;
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.terminal_restored);

    size_t forward = result.out.find("songpos:1 ");
    ASSERT_NE(forward, std::string::npos) << "'+' moves to position 1";
    size_t back = result.out.find("songpos:0 ", forward);
    ASSERT_NE(back, std::string::npos) << "'-' moves back to position 0";
    size_t second_file = result.out.find("File    : " + demo, back);
    EXPECT_NE(second_file, std::string::npos) << "Space starts the next file";
    // Esc ends the run during the second file: its closing line breaks follow.
    EXPECT_EQ(result.out.substr(result.out.size() - 4), "\r\n\r\n");
}

run::Result play_on_terminal(std::vector<std::string> arguments, std::vector<run::Event> events)
{
    run::Options options;
    options.arguments = {"--ems=none"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.on_terminal = true;
    options.timeout_ms = 60000;
    options.events = std::move(events);
    return run::run_program(e2e::plinkar_path(), options);
}

// The status line is drawn when one of its values changes, and once for
// each file: Space during the first row of a song, whose pattern delay holds
// it there for about two seconds, leaves the values the next song starts
// with, and that song still shows its line at once.
TEST(Program, EachFileDrawsItsStatusLineAlsoWithTheValuesOfTheLast)
{
    builders::ModDescription mod;
    mod.samples.push_back({"s", std::nullopt, 0, 64, 0, 0, builders::ramp(256)});
    mod.set(0, 0, 0, {428, 1, 0xE, 0xEF});  // row 0 plays 16 times: 1.9 s
    std::string first = builders::write_temp_file(builders::build_mod(mod), "first.mod");
    std::string second = builders::write_temp_file(builders::build_mod(mod), "second.mod");
    const std::string first_row = "songpos:0 patpos:0 songspeed 6 bpm 125";
    run::Result result = play_on_terminal({"--output=none", "//", first, second}, {
                                              run::type(" ", first_row, 300),
                                              run::type("\x1b", "File    : " + second, 1000),
                                          });
    ASSERT_FALSE(result.timed_out) << result.out;
    size_t second_file = result.out.find("File    : " + second);
    ASSERT_NE(second_file, std::string::npos) << result.out;
    EXPECT_NE(result.out.find(first_row, second_file), std::string::npos) << result.out.substr(second_file);
}

// Rows played by the newest status line: demo.mod's patterns have 64 rows.
int rows_shown(const std::string& out)
{
    size_t at = out.rfind("songpos:");
    int position = -1, row = -1;
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "songpos:%d patpos:%d", &position, &row) != 2)
        return -1;
    return position * 64 + row;
}

// Ctrl-C ends the run as Esc does (the song's closing lines, a complete
// file, the terminal put back), and then the program by the signal, so a
// shell sees 130 and a loop round the program stops; q ends it as Esc, also
// during a pause.
TEST(Program, CtrlCAndQEndTheRunAsEscDoes)
{
    std::string demo = e2e::build_path("demo/demo.mod");
    std::string wav = e2e::scratch_directory("ctrl-c") + "/out.wav";
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        int signal, exit_code;
    } cases[] = {{"Ctrl-C", {"\x03"}, SIGINT, -1}, {"q", {"q"}, 0, 0}, {"q during a pause", {"p", "q"}, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<run::Event> events;
        for (size_t i = 0; i < c.keys.size(); ++i)
            events.push_back(run::type(c.keys[i], i == 0 ? "songpos:" : "", int(300 * (i + 1))));
        run::Result result = play_on_terminal({"--output=" + wav, "--time=10000000", "/r", "//", demo, demo}, events);
        ASSERT_FALSE(result.timed_out) << result.out;
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_TRUE(result.terminal_restored);
        EXPECT_TRUE(result.out.ends_with("   \r\n\r\n")) << "ended as by Esc";
        EXPECT_EQ(result.out.find("File    : " + demo), result.out.rfind("File    : " + demo)) << "one file";
        EXPECT_TRUE(e2e::inspect_wav(wav).sizes_match);
        EXPECT_EQ(result.err, "");
    }
}

// Space during a pause ends the pause and goes on to the next file, which
// plays: its status line moves on.
TEST(Program, SpaceDuringAPauseGoesOnToTheNextFile)
{
    std::string demo = e2e::build_path("demo/demo.mod");
    run::Result result = play_on_terminal({"--output=none", "//", demo, demo}, {
                                              run::type("p", "songpos:", 300),
                                              run::type(" ", "", 600),
                                              run::type("\x1b", "", 2000),
                                          });
    ASSERT_FALSE(result.timed_out) << result.out;
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.terminal_restored);
    const size_t paused = result.out.find(" [paused: p goes on]");
    ASSERT_NE(paused, std::string::npos) << result.out;
    const size_t second = result.out.find("File    : " + demo, paused);
    ASSERT_NE(second, std::string::npos) << result.out;
    EXPECT_GE(rows_shown(result.out.substr(second)), 4) << "the second file plays, not paused";
    EXPECT_EQ(result.out.find(" [paused: p goes on]", second), std::string::npos);
}

// p holds the song where it is until p again; the status line says so.
// Played in real time for 3.5 s with 2 s of pause, the song moves on by
// about 1.5 s (12 rows at speed 6, 125 bpm), not 3.5 s (29 rows).
TEST(Program, PHoldsTheSongUntilPressedAgain)
{
    std::string demo = e2e::build_path("demo/demo.mod");
    run::Result result = play_on_terminal({"--output=none", "//", demo}, {
                                              run::type("p", "songpos:", 500),
                                              run::type("p", "", 2500),
                                              run::type("\x1b", "", 3500),
                                          });
    ASSERT_FALSE(result.timed_out) << result.out;
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.terminal_restored);
    size_t paused = result.out.find(" [paused: p goes on]");
    ASSERT_NE(paused, std::string::npos) << result.out;
    int rows = rows_shown(result.out);
    EXPECT_GE(rows, 6);
    EXPECT_LE(rows, 20);
}

// h and ? list the keys on the error stream and play on; while paused too.
TEST(Program, HListsTheKeys)
{
    std::string demo = e2e::build_path("demo/demo.mod");
    run::Result result = play_on_terminal({"--output=none", "//", demo}, {
                                              run::type("h", "songpos:", 300),
                                              run::type("p", "", 600),
                                              run::type("?", "", 900),
                                              run::type("\x1b", "", 1200),
                                          });
    ASSERT_FALSE(result.timed_out) << result.out;
    EXPECT_EQ(result.exit_code, 0);
    size_t first = result.err.find("Keys while playing:\n");
    ASSERT_NE(first, std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Keys while playing:\n", first + 1), std::string::npos) << "once for each";
    EXPECT_NE(result.err.find("\n  p          pause, and go on\n"), std::string::npos);
    // The status line drawn again under the list still says the song is paused.
    const size_t paused = result.out.find(" [paused: p goes on]");
    ASSERT_NE(paused, std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" [paused: p goes on]", paused + 1), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("   \r\n\r\n")) << "Esc ended the pause and the run";
}

}  // namespace
