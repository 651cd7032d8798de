// Terminal manners: the status line fits a narrow terminal, is not written
// again unchanged into a pipe, a run in the background plays on and leaves
// the terminal alone, Ctrl-C stops a shell loop round the program, and after
// Ctrl-Z and fg the song goes on where it stopped. The terminal cases run in
// a tmux of their own (skipped without tmux).
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "program.h"

namespace fs = std::filesystem;

namespace {

run::Result run_shell(const std::string& command, int timeout_ms = 30000)
{
    run::Options options;
    options.arguments = {"-c", command};
    options.timeout_ms = timeout_ms;
    return run::run_program("/bin/bash", options);
}

bool have_tmux()
{
    return run_shell("command -v tmux >/dev/null").exit_code == 0;
}

// A tmux server of this test's own, with one pane of the given size that
// runs `command`; removed at the end.
class TmuxPane {
public:
    TmuxPane(const std::string& command, int columns, int rows)
        : socket_("plinkar-test-" + std::to_string(getpid()))
    {
        started_ = tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
                        quoted(command)).exit_code == 0;
    }
    ~TmuxPane()
    {
        std::string socket_path = tmux("display-message -p '#{socket_path}'").out;
        tmux("kill-server");
        if (!socket_path.empty())
            fs::remove(socket_path.substr(0, socket_path.find('\n')));
    }

    bool started() const { return started_; }
    std::string screen() { return tmux("capture-pane -p").out; }
    // Keys as tmux names them ("C-c", "Enter") or literal text.
    void send_keys(const std::string& keys) { tmux("send-keys " + keys); }
    void type_line(const std::string& text) { tmux("send-keys -l " + quoted(text) + " \\; send-keys Enter"); }

    // Waits until the screen shows `text`, for at most timeout_ms.
    bool wait_for(const std::string& text, int timeout_ms = 20000)
    {
        for (int waited = 0; waited < timeout_ms; waited += 100) {
            if (screen().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    static std::string quoted(const std::string& text)
    {
        std::string out = "'";
        for (char c : text)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    run::Result tmux(const std::string& arguments) { return run_shell("tmux -L " + socket_ + " " + arguments); }

    std::string socket_;
    bool started_ = false;
};

std::string demo()
{
    return e2e::build_path("demo/demo.mod");
}

TEST(Terminal, TheStatusLineFitsANarrowTerminal)
{
    if (!have_tmux())
        GTEST_SKIP() << "no tmux here";
    // The status line is 42 columns at patpos:10 and above.
    TmuxPane pane(e2e::plinkar_path() + " --output=none --ems=none --time=2 // " + demo() + "; echo ENDED; sleep 30",
                  40, 20);
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.wait_for("ENDED")) << pane.screen();
    std::string screen = pane.screen();
    size_t rows_with_status = 0;
    std::istringstream lines(screen);
    for (std::string row; std::getline(lines, row);)
        rows_with_status += row.find("songpos:") != std::string::npos;
    EXPECT_EQ(rows_with_status, 1u) << screen;
    EXPECT_NE(screen.find("songpos:0 patpos:"), std::string::npos) << screen;
}

// The length of one round of the song as plinkar-info gives it, in whole
// seconds as the status line shows it ("0:28" for 27.75 s); empty when the
// tool does not give one.
std::string round_length_shown(const std::string& module)
{
    run::Options options;
    options.arguments = {module};
    std::string line = run::run_program(e2e::build_path("plinkar-info"), options).out;
    size_t at = line.find("\tduration=");
    if (at == std::string::npos)
        return "";
    long seconds = std::lround(std::stod(line.substr(at + 10)));
    return std::to_string(seconds / 60) + (seconds % 60 < 10 ? ":0" : ":") + std::to_string(seconds % 60);
}

// The status line shows how long the song has played and how long a round
// of it lasts (as plinkar-info measures it), after the system's values.
TEST(Terminal, TheStatusLineShowsTheSongsTime)
{
    if (!have_tmux())
        GTEST_SKIP() << "no tmux here";
    std::string length = round_length_shown(demo());
    ASSERT_EQ(length, "0:28");
    TmuxPane pane(e2e::plinkar_path() + " --output=none --ems=none --time=2.5 // " + demo() + "; echo ENDED; sleep 30",
                  100, 20);
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.wait_for("  0:01/" + length + "\n")) << pane.screen();  // tmux drops the closing blanks
    ASSERT_TRUE(pane.wait_for("ENDED")) << pane.screen();
    std::string screen = pane.screen();
    EXPECT_NE(screen.find("bpm 125  0:02/" + length + "\n"), std::string::npos) << screen;
}

// On a terminal narrower than the status line and its mark, the status
// line gives way and the pause mark is shown whole.
TEST(Terminal, ThePauseMarkIsShownWholeOnANarrowTerminal)
{
    if (!have_tmux())
        GTEST_SKIP() << "no tmux here";
    TmuxPane pane(e2e::plinkar_path() + " --output=none --ems=none --time=20 // " + demo() + "; sleep 30", 30, 10);
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.wait_for("songpos:")) << pane.screen();
    pane.send_keys("p");
    ASSERT_TRUE(pane.wait_for(" [paused: p goes on]")) << pane.screen();
    std::string screen = pane.screen();
    size_t mark = screen.find(" [paused: p goes on]");
    size_t row_start = screen.rfind('\n', mark) + 1;  // npos + 1 is 0
    EXPECT_EQ(screen.compare(row_start, 8, "songpos:"), 0) << screen;
    EXPECT_LT(mark + 20 - row_start, 30u) << "within the width, on the status line's row: " << screen;
    pane.send_keys("q");
}

// A run ended by SIGTERM in the middle of a song ends its status line, so
// that the shell's prompt starts on a line of its own.
TEST(Terminal, TerminationEndsTheStatusLine)
{
    run::Options options;
    options.arguments = {"--output=none", "--ems=none", "//", demo()};
    options.on_terminal = true;
    options.timeout_ms = 30000;
    options.events = {run::send_signal(SIGTERM, "songpos:", 300)};
    run::Result result = run::run_program(e2e::plinkar_path(), options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 128 + SIGTERM);
    EXPECT_TRUE(result.terminal_restored);
    size_t last_status = result.out.rfind("\rsongpos:");
    ASSERT_NE(last_status, std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("   \r\n")) << result.out.substr(last_status);
}

// Started with '&' from an interactive shell, the program may not touch
// the terminal (doing so would stop it): it plays to its end and leaves the
// settings as they were.
TEST(Terminal, ARunInTheBackgroundPlaysOn)
{
    if (!have_tmux())
        GTEST_SKIP() << "no tmux here";
    std::string folder = e2e::scratch_directory("background");
    std::string report = folder + "/report", script = folder + "/script";
    std::ofstream(script) << "before=$(stty -g)\n"
                          << e2e::plinkar_path() << " --output=none --ems=none --time=2 // " << demo()
                          << " >/dev/null 2>&1 &\n"
                             "pid=$!; sleep 1; state=$(ps -o stat= -p $pid)\n"
                             "case $state in *T*) kill -9 $pid;; esac\n"
                             "wait $pid; code=$?\n"
                             "[ \"$before\" = \"$(stty -g)\" ] && same=same || same=changed\n"
                             "echo \"$state $code $same\" > "
                          << report << "\necho ENDED\n";
    TmuxPane pane("bash --norc --noprofile -i " + script + "; sleep 30", 80, 20);
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.wait_for("ENDED")) << pane.screen();
    std::ifstream in(report);
    std::string state, same;
    int code = -1;
    in >> state >> code >> same;
    EXPECT_EQ(state.find('T'), std::string::npos) << "stopped in the background: " << state;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(same, "same");
}

// Into a pipe, and into the file a rendering run's standard output goes to,
// a status line that has not changed is not written again.
TEST(Terminal, AnUnchangedStatusLineIsNotRepeatedIntoAPipe)
{
    const std::string folder = e2e::scratch_directory("status-unchanged");
    const std::string text = folder + "/out.txt";
    run::Options into_file;
    into_file.arguments = {"-c", e2e::plinkar_path() + " --ems=none --time=20 --output=" + folder + "/out.wav // " +
                                     demo() + " >" + text};
    // A render runs faster than the song: its lines are fewer, one for each
    // short interval of the run.
    struct Case {
        const char* what;
        size_t lines;
        std::function<std::string()> run;
    } cases[] = {
        {"a pipe", 5, [] {
             run::Result result = e2e::run_plinkar({"--output=none", "--ems=none", "--time=1", "//", demo()});
             EXPECT_EQ(result.exit_code, 0);
             return result.out;
         }},
        {"a rendering run's file", 1, [&] {
             EXPECT_EQ(run::run_program("/bin/sh", into_file).exit_code, 0);
             std::ifstream in(text, std::ios::binary);
             return std::string(std::istreambuf_iterator<char>(in), {});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = c.run();
        size_t start = out.find('\r');
        ASSERT_NE(start, std::string::npos);
        std::vector<std::string> lines;
        for (size_t at = start; at != std::string::npos;) {
            size_t next = out.find('\r', at + 1);
            lines.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
            at = next;
        }
        EXPECT_GT(lines.size(), c.lines);  // a row lasts 120 ms, a second has 8
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_NE(lines[i], lines[i - 1]) << i;
    }
}

std::string file_word(const std::string& path)
{
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

// for f in ...; do plinkar "$f"; done: Ctrl-C ends the first run and the
// loop with it; the shell sees 130.
TEST(Terminal, CtrlCStopsAShellLoop)
{
    if (!have_tmux())
        GTEST_SKIP() << "no tmux here";
    std::string folder = e2e::scratch_directory("loop");
    std::string status = folder + "/status", count = folder + "/count";
    TmuxPane pane("bash --norc --noprofile -i", 100, 30);
    ASSERT_TRUE(pane.started());
    pane.type_line("n=0; for f in 1 2 3; do n=$((n+1)); echo $n > " + count + "; " + e2e::plinkar_path() +
                   " --output=none --ems=none /r // " + demo() + "; done; echo $? > " + status);
    ASSERT_TRUE(pane.wait_for("songpos:")) << pane.screen();
    pane.send_keys("C-c");
    pane.type_line("echo $? > " + status + "; echo ENDED");
    ASSERT_TRUE(pane.wait_for("ENDED")) << pane.screen();
    EXPECT_EQ(file_word(count), "1") << "the loop went on: " << pane.screen();
    EXPECT_EQ(file_word(status), "130");
}

// Stopped with Ctrl-Z for two seconds and continued with fg, a song in
// silent mode goes on from where it stopped: a run of --time=3 then ends
// about 5 s after its start, where one that jumps ahead by the stop would
// end after 3.
TEST(Terminal, AfterCtrlZAndFgTheSongGoesOnWhereItStopped)
{
    if (!have_tmux())
        GTEST_SKIP() << "no tmux here";
    using Clock = std::chrono::steady_clock;
    TmuxPane pane("bash --norc --noprofile -i", 100, 30);
    ASSERT_TRUE(pane.started());
    pane.type_line(e2e::plinkar_path() + " --output=none --ems=none --time=3 // " + demo());
    ASSERT_TRUE(pane.wait_for("songpos:")) << pane.screen();
    Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    pane.send_keys("C-z");
    ASSERT_TRUE(pane.wait_for("Stopped")) << pane.screen();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    pane.type_line("fg; echo ENDED");
    ASSERT_TRUE(pane.wait_for("\nENDED")) << pane.screen();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(seconds, 4.5) << pane.screen();
}

}  // namespace
