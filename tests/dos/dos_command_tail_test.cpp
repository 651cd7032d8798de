// The DOS edition's command tail (dos/dos/command_tail.cpp) split on the
// host: words at blanks, and a full tail of 126 characters whose last word
// may have gone on leaves that word out, unless the tail ends in a blank.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dos_edition {
#include "dos/dos/command_tail.cpp"
}

namespace {

struct TailCase {
    const char* what;
    std::string tail;
    std::vector<std::string> words;
    bool cut;
};

// Nine names of 13 characters with their blanks: 117 of the 126.
std::string nine_names()
{
    std::string tail;
    for (int i = 0; i < 9; ++i)
        tail += " FILE000" + std::to_string(i) + ".MOD";
    return tail;
}

std::vector<std::string> nine_words(std::vector<std::string> more = {})
{
    std::vector<std::string> words;
    for (int i = 0; i < 9; ++i)
        words.push_back("FILE000" + std::to_string(i) + ".MOD");
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

TEST(DosCommandTail, FullTailsLeaveOutALastWordThatMayHaveGoneOn)
{
    const TailCase cases[] = {
        {"words at blanks and tabs", " A.MOD\tB.MOD  /r\r", {"A.MOD", "B.MOD", "/r"}, false},
        {"an empty tail", "\r", {}, false},
        {"125 characters", nine_names() + " ABC.MOD\r", nine_words({"ABC.MOD"}), false},
        {"126 characters ending in a word", nine_names() + " ABCD.MOD", nine_words(), true},
        {"126 characters ending in a blank", nine_names() + " ABC.MOD ", nine_words({"ABC.MOD"}), false},
        {"127 characters ending in a tab", nine_names() + " ABCD.MOD\t", nine_words({"ABCD.MOD"}), false},
    };
    for (const TailCase& c : cases) {
        std::string buffer = c.tail + '\0';
        char* argv[dos_edition::TAIL_WORDS_MAX + 2];
        bool cut = false;
        const int argc = dos_edition::split_command_tail(buffer.data(), uint16_t(c.tail.size()), argv, &cut);
        std::vector<std::string> words(argv + 1, argv + argc);
        EXPECT_EQ(words, c.words) << c.what;
        EXPECT_EQ(argv[argc], nullptr) << c.what;
        EXPECT_EQ(cut, c.cut) << c.what;
    }
}

}  // namespace
