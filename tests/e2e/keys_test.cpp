// Playing on a terminal: the position keys move the song, Space goes on to
// the next file, Esc ends the run, Ctrl-C does not, and the terminal is left
// as it was.
#include <gtest/gtest.h>

#include "program.h"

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

// Ctrl-C (Ctrl-Break) while a song plays does not end the program: the song
// plays on until Esc, which ends the run as usual.
TEST(Program, CtrlCWhilePlayingGoesOn)
{
    std::string demo = e2e::build_path("demo/demo.mod");
    run::Options options;
    options.arguments = {"--output=none", "--ems=none", "/r", "//", demo};
    options.on_terminal = true;
    options.timeout_ms = 60000;
    options.events = {
        run::type("\x03", "songpos:", 500),
        run::type("\x03", "", 1000),
        run::type("\x1b", "", 2000),
    };
    run::Result result = run::run_program(e2e::plinkar_path(), options);

    ASSERT_FALSE(result.timed_out) << result.out;
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_TRUE(result.terminal_restored);
    ASSERT_GE(result.out.size(), 4u);
    EXPECT_EQ(result.out.substr(result.out.size() - 4), "\r\n\r\n") << "Esc, not Ctrl-C, ended the song";
}

}  // namespace
