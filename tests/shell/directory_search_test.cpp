/*
 * Checks wildcard matching of names, splitting of paths into parts, and directory searches with
 * dos_find_first and dos_find_next. Matching and splitting work on tables of strings alone, while
 * the searches run in a temporary directory that the fixture fills with files, a folder and links
 * before each test. A search keeps its state in the caller's DosFindRecord, and its search pointer
 * must be null once nothing more is found.
 */
#include "dos/dos.h"
#include "dos/host/name_match.h"
#include "temp_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(NameMatch, StarAndQuestionMark)
{
    // Two hundred x and no y: the stars in *x*y*z can be tried at many places, yet the answer must
    // be false. The table keeps a pointer into this string, so it has to live as long as the
    // table.
    const std::string many_x(200, 'x');
    const MatchCase cases[] = {
        {"*", "anything.mod", true},      {"*", "", true},
        {"*.mod", "a.mod", true},         {"*.mod", "a.mod2", false},
        {"*.mod", ".mod", true},          {"a*b*c", "axxbyybzc", true},
        {"a*b*c", "axxbyybzcd", false},   {"*a", "banana", true},
        {"?", "a", true},                 {"?", "", false},
        {"?", "ab", false},               {"a?c", "abc", true},
        {"a?c", "ac", false},             {"?.mod", "\xC3\xA9.mod", true},  // one UTF-8 character
        {"??.mod", "\xC3\xA9.mod", false}, {"*\xA9.mod", "\xC3\xA9.mod", false},
        {"MOD*", "mod.song", true},       {"***", "x", true},
        {"*.mod", "SONG.MOD", true},      {"S?NG.*", "song.Mod", true},  // letters in either case, as on DOS
        {"\xC3\x89.mod", "\xC3\xA9.mod", false},  // only ASCII letters fold
        {"*?*?*", "x", false},            {"*x*y*z", many_x.c_str(), false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(name_matches(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

struct SplitCase {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
};

// The extension starts at the last dot of the name, so a.b.c splits into a.b and .c. A dot in the
// directory part does not count, and neither does one that opens the name, as in .hidden. The
// directory keeps its closing slash.
TEST(SplitPath, DirectoryNameAndExtension)
{
    const SplitCase cases[] = {
        {"song.mod", "", "song", ".mod"},
        {"music/song.mod", "music/", "song", ".mod"},
        {"/abs/dir.v2/file", "/abs/dir.v2/", "file", ""},
        {"a.b.c", "", "a.b", ".c"},
        {".hidden", "", ".hidden", ""},
        {"dir/", "dir/", "", ""},
        {"", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.path);
        DosPathParts parts;
        ASSERT_EQ(dos_split_path(c.path, &parts), 1);
        EXPECT_STREQ(parts.drive, "");
        EXPECT_STREQ(parts.directory, c.directory);
        EXPECT_STREQ(parts.name, c.name);
        EXPECT_STREQ(parts.extension, c.extension);
    }
}

TEST(SplitPath, LongPartsDoNotFit)
{
    DosPathParts parts;
    // The directory part is DOS_PATH_MAX letters plus the slash, too long even before a
    // terminating NUL is counted.
    std::string long_directory = std::string(DOS_PATH_MAX, 'd') + "/x.mod";
    std::string long_name = "dir/" + std::string(256, 'n');
    EXPECT_EQ(dos_split_path(long_directory.c_str(), &parts), 0);
    EXPECT_EQ(dos_split_path(long_name.c_str(), &parts), 0);
    // The longest name that fits has 255 characters; the 256 above are one too many.
    EXPECT_EQ(dos_split_path(("dir/" + std::string(255, 'n')).c_str(), &parts), 1);
}

// All names a search for pattern hands back, sorted.
std::vector<std::string> find_all(const std::string& pattern, uint8_t attributes = 0)
{
    std::vector<std::string> names;
    DosFindRecord record;
    // dos_find_first both opens the search and delivers the first entry, so the body handles its
    // result in the same way as those of dos_find_next. With no match at all the body never runs
    // and the list stays empty.
    for (int found = dos_find_first(pattern.c_str(), attributes, &record); found; found = dos_find_next(&record))
        names.push_back(record.name);
    EXPECT_EQ(record.search, nullptr);  // closed at the end
    // Directory order is not fixed, so the names are sorted by byte value: the dot of .hid.mod
    // comes before letters, and the C3 byte comes last.
    std::sort(names.begin(), names.end());
    return names;
}

class DirectorySearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"a.mod", "b.MOD", "ab.mod", ".hid.mod", "\xC3\xA9.mod", "sub/deep.s3m"})
            dir.file(name);
        // A folder whose name fits *.mod, to show that it is listed only when directories are
        // asked for.
        dir.directory("folder.mod");
        std::filesystem::create_symlink(dir / "a.mod", dir / "link.mod");
        // The target does not exist, so this link must be missing from the results, while
        // link.mod, which leads to a file, is listed.
        std::filesystem::create_symlink(dir / "gone", dir / "dangling.mod");
    }
    TempDirectory dir;
};

struct SearchCase {
    const char* pattern;
    // Adds kinds of entries to the ordinary files, which are found in any case; it does not narrow
    // the search to that kind.
    uint8_t attributes;
    std::vector<std::string> names;
};

TEST_F(DirectorySearch, FindsMatchingEntries)
{
    const SearchCase cases[] = {
        {"*.mod", 0, {"a.mod", "ab.mod", "b.MOD", "link.mod", "\xC3\xA9.mod"}},
        {"?.mod", 0, {"a.mod", "b.MOD", "\xC3\xA9.mod"}},
        {"*.MOD", 0, {"a.mod", "ab.mod", "b.MOD", "link.mod", "\xC3\xA9.mod"}},
        {"B.*", 0, {"b.MOD"}},
        {".*", 0, {".hid.mod"}},
        {"*", 0, {"a.mod", "ab.mod", "b.MOD", "link.mod", "\xC3\xA9.mod"}},
        {"*", DOS_ATTR_HIDDEN, {".hid.mod", "a.mod", "ab.mod", "b.MOD", "link.mod", "\xC3\xA9.mod"}},
        {"*.mod", DOS_ATTR_DIRECTORY, {"a.mod", "ab.mod", "b.MOD", "folder.mod", "link.mod", "\xC3\xA9.mod"}},
        {"sub/*", 0, {"deep.s3m"}},
        {"s*", 0, {}},
        {"a.mod", 0, {"a.mod"}},
    };
    for (const SearchCase& c : cases)
        EXPECT_EQ(find_all(dir / c.pattern, c.attributes), c.names) << c.pattern;
}

TEST_F(DirectorySearch, RelativePatternsSearchTheWorkingDirectory)
{
    WorkingDirectory here(dir.path());
    EXPECT_EQ(find_all("a*"), (std::vector<std::string>{"a.mod", "ab.mod"}));
    EXPECT_EQ(find_all("sub/d*"), std::vector<std::string>{"deep.s3m"});
}

TEST_F(DirectorySearch, NothingForBadPatterns)
{
    // The patterns lack a name part, lead through a missing directory or through a plain file,
    // have a component that is too long, or are empty.
    for (std::string pattern : {dir / "", dir / "sub/", dir / "missing/*", dir / "a.mod/*",
                                dir / (std::string(300, 'x') + "/*"), dir / (std::string(256, 'x') + "*"),
                                std::string()}) {
        DosFindRecord record;
        EXPECT_EQ(dos_find_first(pattern.c_str(), 0, &record), 0) << pattern;
        EXPECT_EQ(record.search, nullptr);
    }
    DosFindRecord record;
    EXPECT_EQ(dos_find_first(nullptr, 0, &record), 0);
    // The record of a failed search may be passed on: dos_find_next answers 0 again.
    EXPECT_EQ(dos_find_next(&record), 0);  // after the end, still nothing
}

TEST_F(DirectorySearch, NamesThatWouldOverflowThePathAreSkipped)
{
    // directory part + name must fit DOS_PATH_MAX with its NUL.
    std::string deep = dir.path().string();
    // Grows the path by components of at most 40 letters, since one long component would exceed
    // the file system's limit for a name. Unless the temporary path is already longer, it ends at
    // exactly DOS_PATH_MAX - 20 characters.
    while (deep.size() < DOS_PATH_MAX - 20)
        deep.append("/").append(std::min<size_t>(40, DOS_PATH_MAX - 20 - deep.size()), 'd');
    std::filesystem::create_directories(deep);
    std::string prefix = deep + "/";
    // With the slash the prefix has DOS_PATH_MAX - 19 characters, which leaves 18 for the name and
    // one for the NUL. The name with the added g has 19 and must be skipped, although the file
    // exists.
    std::string fits(DOS_PATH_MAX - 1 - prefix.size(), 'f');
    std::string too_long = fits + "g";
    std::ofstream(prefix + fits) << "x";
    std::ofstream(prefix + too_long) << "x";
    EXPECT_EQ(find_all(prefix + "f*"), std::vector<std::string>{fits});
}

}  // namespace
