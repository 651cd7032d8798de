// The formatter both editions' dos_printf share, run as each edition runs
// it: the DOS edition with 32-bit longs, the host one with 64-bit longs.
#include "dos/formatter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

// Collects the output in a string; format_into delivers it character by character through put.
struct Collected {
    std::string bytes;
    void put(char c) { bytes += c; }
};

// The width of long is a template parameter, so each edition becomes an ordinary variadic function
// whose address fits Printer.
template <LongWidth WIDTH_OF_LONG>
std::string formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Collected out;
    format_into<WIDTH_OF_LONG>(out, format, args);
    va_end(args);
    return out.bytes;
}

using Printer = std::string (*)(const char*, ...);

struct FormatCase {
    const char* name;
    // Takes the function to call, so that one set of arguments can go through both editions. The
    // cases avoid the l modifier, because there the editions read arguments of different size.
    std::string (*print)(Printer);
    const char* expected;
};

// A width only pads and never cuts: %2d of -12345 keeps its six characters. For the huge width
// only the first character is compared, so the exact bound is not fixed here.
const FormatCase format_cases[] = {
    {"signed", [](Printer f) { return f("%d|%i|%d", 0, -5, INT_MIN); }, "0|-5|-2147483648"},
    {"unsigned", [](Printer f) { return f("%u|%u", 44100u, UINT_MAX); }, "44100|4294967295"},
    {"hex", [](Printer f) { return f("%x|%X|%x", 0xbeefu, 0xbeefu, 0u); }, "beef|BEEF|0"},
    {"width_and_flags", [](Printer f) { return f("%5d|%-4s|%04X|%03d|%-5d|", 42, "ab", 0x1Fu, -7, -3); },
     "   42|ab  |001F|-07|-3   |"},
    {"width_smaller_than_text", [](Printer f) { return f("%2d|%1s|%02x", -12345, "abc", 0x1234u); },
     "-12345|abc|1234"},
    {"zero_flag_pads_text_with_spaces", [](Printer f) { return f("%03c|%04s", 'x', "ab"); }, "  x|  ab"},
    {"character_and_percent", [](Printer f) { return f("%c%c 100%%", 'o', 'k'); }, "ok 100%"},
    {"null_text", [](Printer f) { return f("[%s]", static_cast<const char*>(nullptr)); }, "[(null)]"},
    {"not_a_conversion", [](Printer f) { return f("%q %5y %"); }, "%q %5y %"},
    {"huge_width_is_bounded", [](Printer f) { return f("%99999999d", 1).substr(0, 1); }, " "},
    {"widest_numbers", [](Printer f) { return f("%u|%X|%d", 4294967295u, 0xFFFFFFFFu, INT_MAX); },
     "4294967295|FFFFFFFF|2147483647"},
};

class SharedFormatter : public ::testing::TestWithParam<FormatCase> {};

// Both instantiations are held to the same expected text, so a difference between them fails at
// least one check.
TEST_P(SharedFormatter, BothEditionsWriteTheSame)
{
    EXPECT_EQ(GetParam().print(formatted<LongWidth::SAME_AS_INT>), GetParam().expected);
    EXPECT_EQ(GetParam().print(formatted<LongWidth::WIDER_THAN_INT>), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedFormatter, ::testing::ValuesIn(format_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where long is as wide as int, 'l' reads 32 bits, so the arguments after
// it still line up.
TEST(SharedFormatterLong, LongOfTheDosEditionIsThirtyTwoBits)
{
    // The arguments are 32 bits wide, because a host long may be wider than what this edition
    // reads. The closing 7 comes out right only if each conversion before it took exactly one
    // argument.
    EXPECT_EQ(formatted<LongWidth::SAME_AS_INT>("%ld|%lu|%lx|%d", int32_t(-70000), uint32_t(4000000000u),
                                                uint32_t(0xdeadbeefu), 7),
              "-70000|4000000000|deadbeef|7");
}

// Where long is wider, 'l' reads a whole long and keeps its low 32 bits.
TEST(SharedFormatterLong, LongOfTheHostEditionIsReadWholeAndCut)
{
    // Where long has just 32 bits there is no upper half to cut off, so the test is skipped.
    if constexpr (sizeof(long) > sizeof(int)) {
        // The value is 0x1234567800000009; its low 32 bits are 9, which is what %lx has to print.
        long wide = long((uint64_t(0x12345678u) << 32) | 0x9u);
        EXPECT_EQ(formatted<LongWidth::WIDER_THAN_INT>("%ld|%lx|%d", -70000L, wide, 7), "-70000|9|7");
    } else {
        GTEST_SKIP() << "long is no wider than int here";
    }
}

}  // namespace
