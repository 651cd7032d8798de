// The DOS edition's path split (dos/dos/path_split.cpp) run on the host: DOS
// names within the 8.3 and 66-character limits split into their parts, and
// anything longer is refused. Compiled inside a namespace of its own, as its
// function carries the host implementation's name.
#include <gtest/gtest.h>

#include <string>

#include "dos/dos.h"

namespace dos_edition {
#include "dos/dos/path_split.cpp"
}

namespace {

struct SplitCase {
    const char* path;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
};

const SplitCase splits[] = {
    {"SONG.MOD", "", "", "SONG", ".MOD"},
    {"C:\\MUSIC\\SONG.MOD", "C:", "\\MUSIC\\", "SONG", ".MOD"},
    {"D:SONG", "D:", "", "SONG", ""},
    {"MODS/*.S3M", "", "MODS/", "*", ".S3M"},
    {"..\\*.*", "", "..\\", "*", ".*"},
    {"A.B.C", "", "", "A.B", ".C"},
    {"..", "", "", "..", ""},
    {"12345678.123", "", "", "12345678", ".123"},
    {"C:\\", "C:", "\\", "", ""},
};

TEST(DosPathSplit, GivesTheFourParts)
{
    for (const SplitCase& c : splits) {
        DosPathParts parts;
        ASSERT_EQ(dos_edition::dos_split_path(c.path, &parts), 1) << c.path;
        EXPECT_STREQ(parts.drive, c.drive) << c.path;
        EXPECT_STREQ(parts.directory, c.directory) << c.path;
        EXPECT_STREQ(parts.name, c.name) << c.path;
        EXPECT_STREQ(parts.extension, c.extension) << c.path;
        std::string merged = std::string(parts.drive) + parts.directory + parts.name + parts.extension;
        EXPECT_EQ(merged, c.path);
    }
}

TEST(DosPathSplit, RefusesPartsLongerThanDosAllows)
{
    std::string directory_66 = "\\" + std::string(64, 'D') + "\\";
    DosPathParts parts;
    EXPECT_EQ(dos_edition::dos_split_path((directory_66 + "A.MOD").c_str(), &parts), 1);
    for (const std::string& path : {std::string("123456789.MOD"), std::string("SONG.MODS"),
                                    "\\" + std::string(65, 'D') + "\\A.MOD"})
        EXPECT_EQ(dos_edition::dos_split_path(path.c_str(), &parts), 0) << path;
    EXPECT_EQ(dos_edition::dos_split_path(nullptr, &parts), 0);
}

}  // namespace
