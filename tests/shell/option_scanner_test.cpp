/*
 * Drives get_option over made-up argument lists and checks its answers along with the variables it
 * leaves behind. Its place in the list, the current argument, the switch character and the error
 * reporting flag are globals, so reset_scanner has to run before each new list. Most cases are
 * written as a trace of the answers, which shows both their order and when opt_index moves on.
 */
#include "shell/option_scanner.h"

#include "dos/dos.h"
#include "argument_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A colon after a letter means that the switch takes an argument: here v, f, l and d do, the
// others stand alone.
constexpr const char* PLAYER_OPTIONS = "hxpm8rv:f:l:d:";

void reset_scanner()
{
    // Scanning starts at 1, because argv[0] is the place of the program name.
    opt_index = 1;
    opt_arg = nullptr;
    // Cleared so that a new scan does not go on inside a word of an earlier list.
    scan_pos = nullptr;
    switch_char = '/';
    opt_report_errors = 0;
}

// Runs the scanner to its end or first error and writes down each answer:
// "x" for a switch, "v=50" for a switch with its argument, "?" for an error,
// "end" for the end, each followed by "@" and opt_index after the call.
std::string scan(ArgumentList& list, const char* options = PLAYER_OPTIONS)
{
    std::string trace;
    // The bound turns a scanner that never ends into a failed comparison instead of a hang. It
    // must stay above the 901 answers that the longest list here needs.
    for (int calls = 0; calls < 1000; ++calls) {
        int answer = get_option(list.argc(), list.argv(), options);
        if (!trace.empty())
            trace += ' ';
        if (answer == -1)
            trace += "end";
        else if (answer == '?')
            trace += "?";
        else
            trace += char(answer);
        // Written for any answer, so an argument left over from an earlier switch would show up in
        // the trace, for example as x=50.
        if (opt_arg != nullptr)
            trace.append("=").append(opt_arg);
        trace.append("@").append(std::to_string(opt_index));
        if (answer == -1 || answer == '?')
            break;
    }
    return trace;
}

struct ScanCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* trace;
};

// The index stays on a word while letters remain in it: /xp gives x@1, then p@2. An argument in
// the next word uses up both words, so /v 50 ends at 3. An unknown letter leaves the index on its
// word, while a missing argument moves it past.
const ScanCase scan_cases[] = {
    {"no_arguments", {}, "end@1"},
    {"letters_share_one_switch", {"/xp"}, "x@1 p@2 end@2"},
    {"argument_in_same_word", {"/xv50"}, "x@1 v=50@2 end@2"},
    {"argument_in_next_word", {"/v", "50", "song.mod"}, "v=50@3 end@3"},
    {"next_word_is_argument_even_if_switch", {"/v", "/x"}, "v=/x@3 end@3"},
    {"empty_next_word_is_argument", {"/v", ""}, "v=@3 end@3"},
    {"ignored_arguments_are_consumed", {"/f", "x", "/dy", "/l", "l"}, "f=x@3 d=y@4 l=l@6 end@6"},
    {"dash_is_a_file_name", {"-x"}, "end@1"},
    {"first_file_ends_switches", {"/r", "song.mod", "/x"}, "r@2 end@2"},
    {"all_switches_ends_at_argc", {"/x", "/p", "/r"}, "x@2 p@3 r@4 end@4"},
    {"double_switch_char_used_up", {"//", "/x"}, "end@2"},
    {"double_switch_char_with_text", {"//abc", "/x"}, "end@2"},
    {"lone_switch_char_used_up", {"/", "/x"}, "end@2"},
    {"empty_argument_is_a_file", {""}, "end@1"},
    {"missing_argument", {"/v"}, "?@2"},
    {"missing_argument_after_letters", {"/xl"}, "x@1 ?@2"},
    {"unknown_letter", {"/q"}, "?@1"},
    {"colon_is_never_a_letter", {"/:"}, "?@1"},
    {"unknown_letter_after_known", {"/xq"}, "x@1 ?@1"},
    {"letters_are_case_sensitive", {"/X"}, "?@1"},
    {"high_byte_letter", {"/\xE9"}, "?@1"},
};

class OptionScanner : public ::testing::TestWithParam<ScanCase> {
protected:
    void SetUp() override { reset_scanner(); }
};

TEST_P(OptionScanner, AnswersInOrder)
{
    ArgumentList list(GetParam().arguments);
    EXPECT_EQ(scan(list), GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionScanner, ::testing::ValuesIn(scan_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OptionScannerArgument, PointsIntoTheArgumentList)
{
    reset_scanner();
    ArgumentList list({"/xv50", "/l", "d"});
    ASSERT_EQ(get_option(list.argc(), list.argv(), PLAYER_OPTIONS), 'x');
    ASSERT_EQ(get_option(list.argc(), list.argv(), PLAYER_OPTIONS), 'v');
    // In /xv50 the argument starts after the slash, the x and the v, so the pointer must be three
    // characters into that very word; a copy would fail here.
    EXPECT_EQ(opt_arg, list.argv()[1] + 3);
    ASSERT_EQ(get_option(list.argc(), list.argv(), PLAYER_OPTIONS), 'l');
    EXPECT_EQ(opt_arg, list.argv()[3]);
}

TEST(OptionScannerErrors, ReportedOnlyWhenAsked)
{
    for (int report : {0, 1}) {
        SCOPED_TRACE(report);
        // One list has an unknown letter, the other lacks an argument; both must give the same
        // answer and message.
        for (std::vector<std::string> arguments : {std::vector<std::string>{"/q"}, {"/v"}}) {
            reset_scanner();
            opt_report_errors = int16_t(report);
            dos_errno = DOS_EOK;
            ArgumentList list(arguments);
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(get_option(list.argc(), list.argv(), PLAYER_OPTIONS), '?');
            std::string err = ::testing::internal::GetCapturedStderr();
            // The error code is set whether or not a message is written.
            EXPECT_EQ(dos_errno, DOS_EINVAL);
            EXPECT_EQ(opt_arg, nullptr);
            EXPECT_EQ(err, report ? "get command line option: Invalid argument\n" : "");
        }
    }
}

TEST(OptionScannerSwitchChar, CanBeChanged)
{
    reset_scanner();
    switch_char = '-';
    // With the dash as switch character, /p is an ordinary file name and ends the scan at index 3.
    ArgumentList list({"-xv", "9", "/p"});
    EXPECT_EQ(scan(list), "x@1 v=9@3 end@3");
    // Puts the slash back for tests that run later in this process.
    reset_scanner();
}

TEST(OptionScannerBadInput, LongArgumentsAndOddOptionStrings)
{
    reset_scanner();
    ArgumentList many_letters({"/" + std::string(900, 'x')});
    std::string trace = scan(many_letters);
    // The first 899 letters are answered with index 1; the last one uses up the word and moves it
    // to 2.
    EXPECT_TRUE(trace.ends_with(" x@1 x@2 end@2")) << trace.substr(trace.size() - 40);

    reset_scanner();
    ArgumentList long_argument({"/v", std::string(100000, '7')});
    ASSERT_EQ(get_option(long_argument.argc(), long_argument.argv(), PLAYER_OPTIONS), 'v');
    // The full length must come through, so the argument cannot have passed through a shorter
    // buffer.
    EXPECT_EQ(std::string(opt_arg).size(), 100000u);

    reset_scanner();
    ArgumentList plain({"/x"});
    // With no options listed, any letter is unknown.
    EXPECT_EQ(scan(plain, ""), "?@1");
    reset_scanner();
    EXPECT_EQ(scan(plain, "x:"), "?@2");  // takes an argument, none follows
}

}  // namespace
