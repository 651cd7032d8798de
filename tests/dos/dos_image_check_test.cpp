// The build's check of PLINKAR.COM against the ELF image it was copied from
// (cmake/check-com-image.cmake): the image as built passes with its figures,
// and a .COM that drifted from the ELF image in any way fails and is removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/run_program.h"
#include "support/scratch_folders.h"

namespace {

namespace fs = std::filesystem;

// The tests run the CMake check script over scratch copies of the built .COM, with the built ELF
// image as the reference. A copy is left as it is or has one byte changed, and then the script's
// exit code, its output and, for a changed copy, the file's removal are examined. Working on
// copies matters because the script deletes a program it rejects, which would otherwise be the
// build's own. Both tests skip when the ELF image does not exist.
const fs::path BUILD = PLINKAR_BUILD_DIR;
const fs::path ELF_FILE = BUILD / "dos" / "dos" / "PLINKAR.ELF";
const fs::path COM_FILE = BUILD / "dos" / "PLINKAR.COM";

run::Result check(const fs::path& com)
{
    run::Options options;
    // CMake handles these in order, so the -D definitions have to stand before -P for the script
    // to see them.
    options.arguments = {"-DELF_FILE=" + ELF_FILE.string(), "-DCOM_FILE=" + com.string(), "-DREADELF=readelf",
                         "-DNM=nm", "-P", (fs::path(PLINKAR_SOURCE_DIR) / "cmake" / "check-com-image.cmake").string()};
    // CMake prints its errors to stderr; merging them lets the tests search for the reason of a
    // failure in result.out.
    options.error_into_output = true;
    return run::run_program(PLINKAR_CMAKE_COMMAND, options);
}

fs::path copy_of_the_program(const std::string& name)
{
    fs::path copy = fs::path(scratch::folder("dos-scratch", "image-check-" + name)) / name;
    fs::copy_file(COM_FILE, copy, fs::copy_options::overwrite_existing);
    return copy;
}

char byte_at(const fs::path& file, std::streamoff at)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(at);
    return char(in.get());  // past the end: EOF, any byte will do
}

void overwrite(const fs::path& file, std::streamoff at, char byte)
{
    // Opening with in as well as out keeps the existing contents, where out alone would truncate
    // the file. A put at the end of the file lengthens it by one byte.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(at);
    out.put(byte);
}

// The offset in the .COM of an ELF section's first byte and the first byte
// after it, from readelf's table.
std::pair<std::streamoff, std::streamoff> section_in_com(const std::string& section)
{
    run::Options options;
    options.arguments = {"readelf", "-S", "-W", ELF_FILE.string()};
    std::string table = run::run_program("/usr/bin/env", options).out;
    // The spaces on both sides keep ".data" from matching a longer name such as ".data.rel".
    size_t at = table.find(" " + section + " ");
    EXPECT_NE(at, std::string::npos) << table;
    std::string type, address, offset, size;
    // The first word read is the section name, which the second read into type replaces. The
    // offset is read only to reach the size.
    std::istringstream(table.substr(at)) >> type >> type >> address >> offset >> size;
    // DOS loads a .COM at 0x100 in its segment, so address 0x1200 lies at file offset 0x1100.
    std::streamoff first = std::stoll(address, nullptr, 16) - 0x100;
    return {first, first + std::stoll(size, nullptr, 16)};
}

TEST(DosImageCheck, PassesTheProgramAsBuiltWithItsFigures)
{
    if (!fs::exists(ELF_FILE))
        GTEST_SKIP() << "no " << ELF_FILE;
    run::Result result = check(copy_of_the_program("SAME.COM"));
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("SAME.COM: " + std::to_string(fs::file_size(COM_FILE)) + " bytes; variables and "
                              "stacks end at 0x"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(" bytes free in its 64 KB segment"), std::string::npos) << result.out;
}

TEST(DosImageCheck, FailsAndRemovesAProgramThatDriftedFromItsImage)
{
    if (!fs::exists(ELF_FILE))
        GTEST_SKIP() << "no " << ELF_FILE;
    auto [text_start, text_end] = section_in_com(".text");
    auto [rodata_start, rodata_end] = section_in_com(".rodata");
    auto [data_start, data_end] = section_in_com(".data");
    // The padding case changes the byte at text_end, which would belong to .rodata if the two
    // sections touched.
    ASSERT_LT(text_end, rodata_start) << "no padding between code and constants to try";
    struct Case {
        const char* name;
        std::streamoff at;
        const char* reason;
    };
    // The offsets try the inside of .text, the last byte of .rodata, the first of .data, the gap
    // after the code and the position just past .data.
    for (const Case& c : {Case{"CODE.COM", text_start + 7, "section .text differs"},
                          Case{"CONSTANT.COM", rodata_end - 1, "section .rodata differs"},
                          Case{"DATA.COM", data_start, "section .data differs"},
                          Case{"PADDING.COM", text_end, "are not zero"},
                          Case{"LONGER.COM", data_end, "bytes, but the ELF image has"}}) {
        fs::path com = copy_of_the_program(c.name);
        // XOR with a nonzero value changes whatever byte was there, so a padding zero becomes
        // 0x5A.
        overwrite(com, c.at, char(byte_at(com, c.at) ^ 0x5A));
        run::Result result = check(com);
        EXPECT_NE(result.exit_code, 0) << c.name;
        EXPECT_NE(result.out.find(c.reason), std::string::npos) << c.name << ": " << result.out;
        EXPECT_FALSE(fs::exists(com)) << c.name << " was left for DOS to run";
    }
}

}  // namespace
