/*
 * Runs expand_arguments and compare_names against real files in temporary directories. The helper
 * below turns a list of strings into argc and argv, runs the expansion, copies the outcome and
 * releases it, so each case compares plain string lists. The fixture fills a fresh directory for
 * each of its tests. The death tests make their own files or a huge argument, and check the exit
 * code and message of a child process that runs out of room.
 */
#include "shell/wildcard.h"

#include "dos/dos.h"
#include "dos/host/host_heap.h"
#include "argument_list.h"
#include "temp_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Expands the arguments (argv[0] = "plinkar" put in front) and returns the
// new list without argv[0], checking that the list is null-terminated and
// keeps argv[0].
std::vector<std::string> expand(std::vector<std::string> arguments, uint8_t attributes = 0)
{
    ArgumentList list(std::move(arguments));
    int argc = list.argc();
    char** argv = list.argv();
    expand_arguments(&argc, &argv, attributes);
    // Two char pointers compare by address here, so argv[0] must be the caller's own string and
    // not a copy with the same text.
    EXPECT_EQ(argv[0], list.pointers[0]);
    EXPECT_EQ(argv[argc], nullptr);
    // The strings are copied before the release below, so the returned list does not depend on the
    // expansion's storage.
    std::vector<std::string> result(argv + 1, argv + argc);
    free_expanded_arguments();
    return result;
}

class WildcardExpansion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The six visible top-level files ending in .mod are counted by tests below; adding
        // another changes the expected 6 and 8.
        for (const char* name : {"b2.mod", "b1.mod", "B3.mod", "a.mod", "a10.mod", "a1.mod", "a1.mod2",
                                 "song.s3m", ".hidden.mod", "sub/x.mod", "sub/y.mod", "sub/.z.mod"})
            dir.file(name);
        dir.directory("folder.mod");
    }
    TempDirectory dir;
};

TEST_F(WildcardExpansion, NoArgumentsKeepsOnlyTheProgramName)
{
    EXPECT_EQ(expand({}), std::vector<std::string>{});
}

TEST_F(WildcardExpansion, ArgumentsWithoutWildcardsPassUnchanged)
{
    std::vector<std::string> arguments{"/v", "50", "song.mod", "", "/", "//", dir / "a.mod", "no such file"};
    EXPECT_EQ(expand(arguments), arguments);
}

// Letters match in either case, as on DOS; the sort stays by bytes, so
// B3.mod comes before b1.mod.
TEST_F(WildcardExpansion, MatchesAreSortedWithinTheirArgumentOnly)
{
    std::string b = dir / "b*.mod", a = dir / "a*", plain = "middle.mod";
    // '.' sorts before the digits, so a1.mod and a1.mod2 come before a10.mod. The b names stay
    // ahead of the a names because their pattern was given first.
    std::vector<std::string> expected{dir / "B3.mod", dir / "b1.mod", dir / "b2.mod", plain, dir / "a.mod", dir / "a1.mod",
                                      dir / "a1.mod2", dir / "a10.mod"};
    EXPECT_EQ(expand({b, plain, a}), expected);
}

TEST_F(WildcardExpansion, SortIsByUnsignedBytes)
{
    dir.file("\xC3\xA9.mod");  // é: bytes above ASCII sort after it
    dir.file("Z.mod");
    EXPECT_EQ(expand({dir / "?*.mod"}).size(), 8u);  // a1 and a10 as well
    EXPECT_EQ(expand({dir / "?.mod", dir / "??.mod"}),
              (std::vector<std::string>{dir / "Z.mod", dir / "a.mod", dir / "\xC3\xA9.mod", dir / "B3.mod",
                                        dir / "a1.mod", dir / "b1.mod", dir / "b2.mod"}));
}

TEST_F(WildcardExpansion, PatternsInAnyCaseFindTheNamesInTheirOwnCase)
{
    EXPECT_EQ(expand({dir / "*.MOD"}), (std::vector<std::string>{dir / "B3.mod", dir / "a.mod", dir / "a1.mod",
                                                                 dir / "a10.mod", dir / "b1.mod", dir / "b2.mod"}));
    // '?' stands for exactly one character, so a1.mod matches and a1.mod2 does not.
    EXPECT_EQ(expand({dir / "A1.MO?"}), std::vector<std::string>{dir / "a1.mod"});
    // The directory part is the file system's own: its case counts.
    EXPECT_EQ(expand({dir / "SUB/*.mod"}), std::vector<std::string>{dir / "SUB/*.mod"});
}

TEST_F(WildcardExpansion, PatternsThatMatchNothingPassAsWritten)
{
    // A missing directory and a plain file used as a directory are no errors: the pattern comes
    // back like one that finds nothing.
    std::vector<std::string> arguments{dir / "*.xm", dir / "nodir/*.mod", dir / "a.mod/*", "/l*zz-no-such",
                                       dir / "sub/", dir / "*.XM"};
    EXPECT_EQ(expand(arguments), arguments);
}

TEST_F(WildcardExpansion, DirectoriesAndDotFilesAreLeftOut)
{
    EXPECT_EQ(expand({dir / "*.mod"}).size(), 6u);  // not folder.mod, not .hidden.mod
    EXPECT_EQ(expand({dir / ".*"}), std::vector<std::string>{dir / ".hidden.mod"});
    // The one name starting with f is a directory. Without the attribute nothing matches and the
    // pattern itself is returned; with it, the directory is a match.
    EXPECT_EQ(expand({dir / "f*"}), std::vector<std::string>{dir / "f*"});
    EXPECT_EQ(expand({dir / "f*"}, DOS_ATTR_DIRECTORY), std::vector<std::string>{dir / "folder.mod"});
}

TEST_F(WildcardExpansion, DirectoryPartIsKeptAsWritten)
{
    // This object goes away at the end of the test body, so the process has left the directory
    // before the fixture removes it.
    WorkingDirectory here(dir.path());
    EXPECT_EQ(expand({"sub/*"}), (std::vector<std::string>{"sub/x.mod", "sub/y.mod"}));
    EXPECT_EQ(expand({"./sub//?.mod"}), (std::vector<std::string>{"./sub//x.mod", "./sub//y.mod"}));
    EXPECT_EQ(expand({"*.s3m"}), std::vector<std::string>{"song.s3m"});
    EXPECT_EQ(expand({"../" + dir.path().filename().string() + "/sub/x*"}),
              std::vector<std::string>{"../" + dir.path().filename().string() + "/sub/x.mod"});
}

TEST_F(WildcardExpansion, SwitchesWithWildcardsArePatternsToo)
{
    // A switch begins with '/', so on this platform it is an absolute path.
    std::string absolute = dir / "s*";
    ASSERT_EQ(absolute[0], '/');
    // "/v?" comes back unchanged as long as the root directory holds no matching file with a
    // two-character name.
    EXPECT_EQ(expand({absolute, "/v?"}), (std::vector<std::string>{dir / "song.s3m", "/v?"}));
}

TEST_F(WildcardExpansion, LongArgumentsPassOrMatchNothing)
{
    std::string long_name(10000, 'n');
    // 300 characters exceed the 255 that common Linux file systems allow for one name, so no entry
    // there can match.
    std::string long_pattern = dir / (std::string(300, 'p') + "*");
    std::string long_directory = dir / (std::string(300, 'd') + "/*.mod");
    std::vector<std::string> arguments{long_name, long_pattern, long_directory};
    EXPECT_EQ(expand(arguments), arguments);
}

TEST(WildcardExpansionMany, ThousandsOfMatchesComeSorted)
{
    TempDirectory dir;
    constexpr int file_count = 3000;
    // Files are made from the highest number down, so the order of creation cannot pass for a
    // sorted list.
    for (int i = file_count - 1; i >= 0; --i)
        dir.file("song-" + std::to_string(i) + ".mod");
    std::vector<std::string> names = expand({"first", dir / "song-*.mod", "last"});
    ASSERT_EQ(names.size(), size_t(file_count) + 2);
    EXPECT_EQ(names.front(), "first");
    EXPECT_EQ(names.back(), "last");
    EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end() - 1));
    EXPECT_EQ(names[1], dir / "song-0.mod");
    EXPECT_EQ(names[2], dir / "song-1.mod");
    // The order is by bytes, not by number: song-10.mod follows song-1.mod and precedes
    // song-2.mod.
    EXPECT_EQ(names[3], dir / "song-10.mod");
}

// What the program does when memory runs out at any step of the expansion:
// the group table, the name storage, the new list.
TEST(WildcardExpansionDeathTest, NoMemoryReportsGlobAndExits255)
{
    // In this style the child starts the test program anew and runs the test from its beginning,
    // so it makes its own directory and removes it through the exit handler.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDirectory dir;
    for (int i = 0; i < 5; ++i)
        dir.file("m" + std::to_string(i) + ".mod");
    for (int successes : {0, 1, 2}) {
        SCOPED_TRACE(successes);
        // The limit is set inside the child's statement and leaves the parent's heap alone. With
        // 1, the first allocation succeeds and the second one fails.
        EXPECT_EXIT(
            {
                host_heap_fail_after(successes);
                expand({"a", dir / "*.mod", "b"});
            },
            ::testing::ExitedWithCode(255), "^Glob: Not enough memory\n$");
    }
    host_heap_fail_after(3);  // enough for one expansion: it succeeds
    // Seven is "a", the five matches and "b".
    EXPECT_EQ(expand({"a", dir / "*.mod", "b"}).size(), 7u);
    host_heap_fail_after(-1);
}

TEST(WildcardExpansionDeathTest, MoreMatchesThanOneListHoldsReportsGlob)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDirectory dir;
    // Ten more names than one block has room for pointers, so the list cannot fit even though each
    // name is short.
    const int file_count = int(DOS_BLOCK_MAX / sizeof(char*)) + 10;
    for (int i = 0; i < file_count; ++i)
        dir.file(std::to_string(i));
    EXPECT_EXIT(expand({dir / "*"}), ::testing::ExitedWithCode(255), "^Glob: Not enough memory\n$");
}

TEST(WildcardExpansionDeathTest, ArgumentLargerThanAHeapBlockReportsGlob)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With its terminating null this argument needs one byte more than DOS_BLOCK_MAX. It holds no
    // wildcard, yet it fails where the 10000-character one above passes.
    EXPECT_EXIT(expand({std::string(DOS_BLOCK_MAX, 'x')}), ::testing::ExitedWithCode(255),
                "^Glob: Not enough memory\n$");
}

TEST(WildcardCompare, ByteWiseAscending)
{
    EXPECT_LT(compare_names("a", "b"), 0);
    EXPECT_LT(compare_names("ab", "abc"), 0);
    EXPECT_LT(compare_names("B", "a"), 0);
    // Where char is signed, 0xE9 is negative and would sort below 'z'; compared as unsigned bytes
    // it is above 0x7A.
    EXPECT_GT(compare_names("\xE9", "z"), 0);
    EXPECT_EQ(compare_names("same", "same"), 0);
}

}  // namespace
