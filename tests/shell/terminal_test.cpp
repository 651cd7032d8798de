#include "dos/dos.h"
#include "child_programs.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

run::Options on_terminal(std::vector<run::Event> events)
{
    run::Options options;
    options.on_terminal = true;
    options.events = std::move(events);
    options.timeout_ms = 20000;
    return options;
}

TEST(Keyboard, NoKeysWithoutATerminal)
{
    run::Options options;
    options.input = "+- q";  // there, but not keys: standard input is a pipe
    options.timeout_ms = 10000;
    run::Result result = run_child("keys-without-terminal", options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "waiting 0 key 0\n");
}

// The harness itself: input written to a child that has stopped reading it
// (here one that ends at once, with more input than a pipe holds) fails with
// a broken pipe that must not end the test program with SIGPIPE, as it
// sometimes ended the case above when its child was quicker than the write.
TEST(Harness, InputToAChildThatIsGoneIsDropped)
{
    run::Options options;
    options.input.assign(1 << 20, 'x');
    options.events = {run::type("more")};
    run::Result result = run::run_program("/bin/true", options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
}

TEST(Keyboard, KeysArriveUnechoedAndSequencesAreSwallowed)
{
    run::Result result = run_child("keys", on_terminal({
        run::type("+", "ready"),
        run::type("\x1b[A\x1bOP\x1b[15~\x1b[1;5C", "key 43"),  // arrows, F1, F5, Ctrl-right
        run::type("-", "key 43"),
        run::type("\x1b", "key 45"),  // a lone Esc
        run::type("\x1b\x1b[B", "key 27\r\n", 200),  // Esc, then a sequence
        run::type("q", "key 27\r\nkey 27\r\n", 300),
    }));
    EXPECT_FALSE(result.timed_out) << result.out;
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(result.out, "ready\r\nkey 43\r\nkey 45\r\nkey 27\r\nkey 27\r\nkey 113\r\n");
    EXPECT_TRUE(result.terminal_restored);
}

TEST(Keyboard, TerminalIsRestoredWhenTheProgramIsTerminated)
{
    // SIGPIPE: the program's output went into a pipe whose reader is gone
    // (plinkar song.mod | head); the others end it by their default action.
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ}) {
        SCOPED_TRACE(signal);
        run::Result result = run_child("keys", on_terminal({run::send_signal(signal, "ready")}));
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.signal, signal);
        EXPECT_TRUE(result.terminal_restored);
    }
}

struct BreakCase {
    const char* child;
    int exit_code;
    int signal;
    const char* output_tail;
};

TEST(CtrlBreak, HandlerDecidesWhetherCtrlCEndsTheProgram)
{
    const BreakCase cases[] = {
        {"break-goes-on", 0, 0, "key 113\r\n"},
        {"break-stops", -1, SIGINT, "ready\r\n"},
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.child);
        // Ctrl-C typed on the terminal, then 'q' a little later.
        run::Result result = run_child(c.child, on_terminal({run::type("\x03", "ready"), run::type("q", "ready", 300)}));
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_TRUE(result.out.ends_with(c.output_tail)) << result.out;
        EXPECT_TRUE(result.terminal_restored);
    }
}

}  // namespace
