#include "dos/dos.h"
#include "dos/host/host_console.h"
#include "child_programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace {

// Runs print between the start and the end of a capture and gives back what reached standard
// output. gtest allows one capture of a stream at a time, so print must not start another.
std::string printed(const std::function<void()>& print)
{
    ::testing::internal::CaptureStdout();
    print();
    return ::testing::internal::GetCapturedStdout();
}

struct FormatCase {
    // Becomes the last part of the gtest test name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    // Holds the call itself rather than its arguments, because a variadic call needs its argument
    // types written out where it is made, and because it must run inside the capture.
    std::function<void()> print;
    std::string expected;
};

// Expected texts are UTF-8 bytes, while format strings and %s arguments are read as CP437: 0x82
// comes out as C3 A9. A width counts the sign, so %03d of -7 gives -07, with the zero between sign
// and digit. An unknown conversion such as %q, or a percent sign at the very end, is written as it
// stands.
const FormatCase format_cases[] = {
    {"signed", [] { dos_printf("%d|%d|%d", 0, -5, INT_MIN); }, "0|-5|-2147483648"},
    {"unsigned", [] { dos_printf("%u|%u", 44100u, UINT_MAX); }, "44100|4294967295"},
    {"hex", [] { dos_printf("%x|%X|%x", 0xbeefu, 0xbeefu, 0u); }, "beef|BEEF|0"},
    {"long", [] { dos_printf("%ld|%lu|%lx|%lX", -70000L, 4000000000UL, 0xdeadbeefUL, 0xcafeUL); },
     "-70000|4000000000|deadbeef|CAFE"},
    {"status_line", [] { dos_printf("\rsongpos:%d patpos:%d songspeed %d bpm %d   ", 3, 63, 6, 125); },
     "\rsongpos:3 patpos:63 songspeed 6 bpm 125   "},
    {"character_and_percent", [] { dos_printf("%c%c 100%%", 'o', 'k'); }, "ok 100%"},
    {"text", [] { dos_printf("[%s] [%s]", "Using", ""); }, "[Using] []"},
    {"null_text", [] { dos_printf("Song Name: %s\n", static_cast<const char*>(nullptr)); },
     "Song Name: (null)\n"},
    {"width_and_flags", [] { dos_printf("%5d|%-4s|%04X|%03d", 42, "ab", 0x1Fu, -7); }, "   42|ab  |001F|-07"},
    {"not_a_conversion", [] { dos_printf("%q %"); }, "%q %"},
    {"cp437_in_format", [] { dos_printf("\x80\xB0\xDB\xE1\xFF"); },
     "\xC3\x87\xE2\x96\x91\xE2\x96\x88\xC3\x9F\xC2\xA0"},
    {"cp437_in_arguments", [] { dos_printf("%s%c", "\x82t\x82", 0x9B); }, "\xC3\xA9t\xC3\xA9\xC2\xA2"},
    // Module texts are CP437 even where their bytes happen to form UTF-8.
    {"song_name_that_looks_like_utf8", [] { dos_printf("Song Name: %s\n", "\xC9\xA0 caf\xC3\xA9"); },
     "Song Name: \xE2\x95\x94\xC3\xA1 caf\xE2\x94\x9C\xE2\x8C\x90\n"},
    // File names on Linux are UTF-8 and reach the screen unchanged; bytes
    // that do not form a well-formed sequence are still CP437.
    {"utf8_name_passes", [] { dos_print_name("caf\xC3\xA9 \xF0\x9F\x8E\xB5.mod"); },
     "caf\xC3\xA9 \xF0\x9F\x8E\xB5.mod"},
    {"name_pairs_that_are_not_utf8",
     [] { dos_print_name("\xC4\xC4|\xC3|\xC0\x80|\xED\xA0\x80"); },  // no continuation, cut, overlong, surrogate
     "\xE2\x94\x80\xE2\x94\x80|\xE2\x94\x9C|\xE2\x94\x94\xC3\x87|\xCF\x86\xC3\xA1\xC3\x87"},
    {"null_name", [] { dos_print_name(nullptr); }, "(null)"},
    {"control_bytes_pass", [] { dos_printf("\a\t\r\n"); }, "\a\t\r\n"},
};

class ConsoleFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ConsoleFormat, WritesExactly)
{
    EXPECT_EQ(printed(GetParam().print), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleFormat, ::testing::ValuesIn(format_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every upper byte becomes one well-formed UTF-8 character, no two the same.
TEST(ConsoleCp437, UpperHalfMapsToDistinctCharacters)
{
    std::set<std::string> seen;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        // The byte goes in as a %s argument, ended by a NUL, so that it is converted as text and
        // plays no part in the format.
        char text[2] = {char(byte), '\0'};
        std::string out = printed([&] { dos_printf("%s", text); });
        ASSERT_GE(out.size(), 2u) << byte;
        ASSERT_LE(out.size(), 3u) << byte;
        unsigned char lead = static_cast<unsigned char>(out[0]);
        // In UTF-8 a lead byte from 0xE0 up starts a sequence of three bytes here, a lower one a
        // sequence of two. Byte 0xDB becomes E2 96 88, three bytes, and 0xE1 becomes C3 9F, two.
        EXPECT_EQ(lead >= 0xE0 ? 3u : 2u, out.size()) << byte;
        for (size_t i = 1; i < out.size(); ++i)
            EXPECT_EQ(static_cast<unsigned char>(out[i]) & 0xC0, 0x80) << byte;
        seen.insert(out);
    }
    // 0x80 to 0xFF are 128 values, so a smaller set means that two of them share a character.
    EXPECT_EQ(seen.size(), 128u);
}

// Lets the interval since the last status line shown pass.
void after_the_interval()
{
    // The extra 15 ms take the sleep clearly past the interval instead of ending right on its
    // edge.
    std::this_thread::sleep_for(std::chrono::milliseconds(STATUS_LINE_INTERVAL_MS + 15));
}

TEST(ConsoleCoalescing, HeldStatusLineComesBeforeOtherOutput)
{
    // An earlier test may just have written a status line; without this wait the first line below
    // could be held back as well.
    after_the_interval();
    std::string out = printed([] {
        host_console_coalesce_status_lines(true);
        dos_printf("\rstatus 1");
        dos_printf("\rstatus 2");
        dos_printf("\rstatus 3");
        // This text does not begin with a carriage return, so it counts as other output and must
        // push out the held line first. Whether status 2 appears is left open.
        dos_printf("\n\nFile    : next.mod\n");
        host_console_coalesce_status_lines(false);
    });
    // The first is shown; the last before the other output is never lost.
    EXPECT_EQ(out.rfind("\rstatus 1", 0), 0u) << out;
    // The held line must stand directly before the other text, with nothing between them.
    EXPECT_NE(out.find("\rstatus 3\n\nFile    : next.mod\n"), std::string::npos) << out;
}

TEST(ConsoleCoalescing, StatusLineAfterTheIntervalIsShownAtOnce)
{
    after_the_interval();
    std::string out = printed([] {
        host_console_coalesce_status_lines(true);
        dos_printf("\rfirst");
        // Enough time passes here for the next line to be due at once instead of being held.
        after_the_interval();
        dos_printf("\rsecond");
    });
    // Switched off after the capture has ended, so a second line that came out only through this
    // call would be missing from out and fail the check.
    host_console_coalesce_status_lines(false);
    EXPECT_EQ(out, "\rfirst\rsecond");
}

TEST(ConsoleCoalescing, OffShowsEveryLine)
{
    // Relies on coalescing being off, as the tests above leave it. The three lines follow each
    // other without a pause, so holding back by time would drop some of them.
    EXPECT_EQ(printed([] {
                  for (int i = 0; i < 3; ++i)
                      dos_printf("\r%d", i);
              }),
              "\r0\r1\r2");
}

// The last status line held back is written at exit, and its line ended
// (the program ended in the middle of a song).
TEST(ConsoleCoalescing, LastStatusLineIsWrittenAtExit)
{
    run::Result result = run_child("status-lines-at-exit");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.out.ends_with("\rstatus 50   \n")) << result.out;
}

// The status line has no line break, yet it must be on the screen while the
// program goes on: the child waits until it has been seen.
TEST(ConsoleOutput, AppearsWithoutLineBreak)
{
    run::Options options;
    // SIGKILL cannot be caught, so the child gets no chance to flush on its way out: the text must
    // already have been written when the signal is sent.
    options.events = {run::send_signal(SIGKILL, "\rstatus without line break")};
    // Bounds the wait in case the text never appears; the run then counts as timed out instead of
    // hanging the test.
    options.timeout_ms = 10000;
    run::Result result = run_child("status-line-then-wait", options);
    EXPECT_FALSE(result.timed_out) << result.out;
    EXPECT_EQ(result.signal, SIGKILL);
}

struct ErrorCase {
    int16_t code;
    // With a null or empty prefix the message stands alone, without the colon and blank.
    const char* prefix;
    const char* expected;
};

TEST(ErrorReport, WritesPrefixAndMessageToTheErrorStream)
{
    const ErrorCase cases[] = {
        {DOS_EINVAL, "get command line option", "get command line option: Invalid argument\n"},
        {DOS_ENOMEM, "Glob", "Glob: Not enough memory\n"},
        {DOS_ENOMEM, "", "Not enough memory\n"},
        {DOS_ENOMEM, nullptr, "Not enough memory\n"},
    };
    for (const ErrorCase& c : cases) {
        // The message is chosen from dos_errno, so it is set right before the report.
        dos_errno = c.code;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        dos_report_error(c.prefix);
        std::string err = ::testing::internal::GetCapturedStderr();
        // Both captures end before the checks, because gtest prints failures to standard output
        // and an open capture would swallow them.
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(err, c.expected);
        EXPECT_EQ(out, "");
    }
}

TEST(Exit, RunsExitHandlersWithTheCode)
{
    // Exit handlers run when a process ends, so this needs a child. The code 7 must still be the
    // exit code after the handler has run.
    run::Result result = run_child("exit-handlers");
    EXPECT_EQ(result.exit_code, 7);
    EXPECT_EQ(result.out, "exit handler ran\n");
}

TEST(Environment, ReadsVariables)
{
    setenv("PLINKAR_TEST_VARIABLE", "240,3,3,5,5", 1);
    ASSERT_NE(dos_getenv("PLINKAR_TEST_VARIABLE"), nullptr);
    EXPECT_STREQ(dos_getenv("PLINKAR_TEST_VARIABLE"), "240,3,3,5,5");
    unsetenv("PLINKAR_TEST_VARIABLE");
    EXPECT_EQ(dos_getenv("PLINKAR_TEST_VARIABLE"), nullptr);
    // An empty name is answered with null, just like a variable that is not set.
    EXPECT_EQ(dos_getenv(""), nullptr);
}

// The host's text (the song's time) goes after the system's values, before
// the blanks that end the line; a change draws the line shown again, and
// with no line shown there is nothing to draw.
TEST(ConsoleStatusSuffix, GoesBeforeTheClosingBlanksAndRedrawsTheLineShown)
{
    std::string out = printed([] {
        dos_printf("\n");
        host_console_set_status_suffix("0:01/1:45");
        dos_printf("\rsongpos:%d patpos:%d songspeed %d bpm %d   ", 0, 3, 6, 125);
        host_console_set_status_suffix("0:02/1:45");
        host_console_set_status_suffix("0:02/1:45");
        dos_printf("\n\n");
        host_console_set_status_suffix("0:03/1:45");
        host_console_set_status_suffix("");
        dos_printf("\rsongpos:%d   ", 1);
        dos_printf("\n");
    });
    EXPECT_EQ(out, "\n\rsongpos:0 patpos:3 songspeed 6 bpm 125  0:01/1:45   "
                   "\rsongpos:0 patpos:3 songspeed 6 bpm 125  0:02/1:45   \n\n"
                   "\rsongpos:1   \n");
}

// A quiet console writes nothing but the error texts.
TEST(ConsoleQuiet, LeavesOnlyTheErrorTexts)
{
    ::testing::internal::CaptureStderr();
    std::string out = printed([] {
        host_console_set_quiet(true);
        dos_printf("Plinkar v1.0\n\n");
        dos_print_name("song.mod");
        dos_printf("\rsongpos:%d   ", 0);
        host_console_mark_status_line(" [paused]");
        host_console_notice("plinkar: waiting\n");
        dos_print_error("Plinkar Error: %s\n", "Unknown module format.");
        host_console_set_quiet(false);
        dos_printf("\n");
    });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "\n");
    EXPECT_NE(err.find("Unknown module format."), std::string::npos) << err;
    EXPECT_EQ(err.find("waiting"), std::string::npos) << err;
}

}  // namespace
