/*
 * Puts the same read, seek, tell and rewind calls to a file on disk and to one in memory, both
 * behind a DosFile pointer. The fixture opens the ten digits 0 to 9 for each test, so the byte at
 * a position is that position's own digit. The position belongs to the open file, so the steps
 * within a test build on one another.
 */
#include "dos/dos.h"
#include "dos/host/memory_file.h"
#include "temp_directory.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace {

// Every file test runs on a file on disk and on the same bytes in memory:
// the load driver must not be able to tell them apart.
enum class Backing { DISK, MEMORY };

std::string PrintToString(Backing backing)
{
    return backing == Backing::DISK ? "Disk" : "Memory";
}

class Files : public ::testing::TestWithParam<Backing> {
protected:
    void SetUp() override
    {
        file = open_bytes("ten.bin", "0123456789");
        ASSERT_NE(file, nullptr);
    }
    // gtest calls this even when the assertion in SetUp has failed, so file may be null here.
    void TearDown() override { dos_close(file); }

    DosFile* open_bytes(const std::string& name, const std::string& bytes)
    {
        if (GetParam() == Backing::MEMORY) {
            // The memory file gets a pointer into this stored copy, not into the caller's string,
            // which may be a temporary.
            held.push_back(bytes);
            return host_open_memory_file(reinterpret_cast<const uint8_t*>(held.back().data()), bytes.size());
        }
        dir.file(name, bytes);
        return dos_open_read((dir / name).c_str());
    }

    TempDirectory dir;
    // A list never moves its elements when it grows. A vector would, and a short string can keep
    // its characters inside itself, so pointers to them would go stale.
    std::list<std::string> held;  // the bytes of the memory files, which must stay put
    DosFile* file = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Files, Files, testing::Values(Backing::DISK, Backing::MEMORY),
                         [](const testing::TestParamInfo<Backing>& info) { return PrintToString(info.param); });

TEST_P(Files, ReadsBlocksAndBytes)
{
    char buffer[8] = {};
    EXPECT_EQ(dos_read(file, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(dos_tell(file), 4);
    EXPECT_EQ(dos_read_byte(file), '4');
    // The position is 5 after the four-byte block and the single byte, so a request for eight
    // gives a short count, not an error.
    EXPECT_EQ(dos_read(file, buffer, 8), 5);  // only five are left
    EXPECT_EQ(std::string(buffer, 5), "56789");
    EXPECT_EQ(dos_read(file, buffer, 8), 0);
    EXPECT_EQ(dos_read_byte(file), -1);
    // Reads at the end do not move the position.
    EXPECT_EQ(dos_tell(file), 10);
}

TEST_P(Files, SeeksFromEachOrigin)
{
    struct SeekCase {
        int32_t offset;
        DosSeekOrigin origin;
        int32_t position;  // -1: fails, position unchanged
        int16_t byte_there;
    };
    // The cases form a chain, as each starts where the last one ended. From 10, going back 20
    // would give -10, so it fails and the position stays 10. Seeking to 25, past the end, is
    // allowed, and 25 back from there gives 0.
    const SeekCase cases[] = {
        {3, DOS_SEEK_SET, 3, '3'},  {2, DOS_SEEK_CUR, 5, '5'},   {-1, DOS_SEEK_END, 9, '9'},
        {0, DOS_SEEK_END, 10, -1},  {-20, DOS_SEEK_CUR, -1, -1}, {-1, DOS_SEEK_SET, -1, -1},
        {25, DOS_SEEK_SET, 25, -1}, {-25, DOS_SEEK_CUR, 0, '0'},
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        int32_t before = dos_tell(file);
        EXPECT_EQ(dos_seek(file, c.offset, c.origin), c.position);
        EXPECT_EQ(dos_tell(file), c.position >= 0 ? c.position : before);
        if (c.position >= 0) {
            EXPECT_EQ(dos_read_byte(file), c.byte_there);
            // Reading the byte moved the position on by one; this puts it back so that the next
            // DOS_SEEK_CUR case counts from the right place.
            dos_seek(file, c.position, DOS_SEEK_SET);
        }
    }
}

TEST_P(Files, RewindReadsFromTheStartAgainAfterTheEnd)
{
    char buffer[16];
    EXPECT_EQ(dos_read(file, buffer, sizeof buffer), 10);
    EXPECT_EQ(dos_read_byte(file), -1);
    dos_rewind(file);
    EXPECT_EQ(dos_tell(file), 0);
    EXPECT_EQ(dos_read_byte(file), '0');
}

TEST_P(Files, WhatDoesNotOpen)
{
    if (GetParam() == Backing::MEMORY) {
        // Null data is the one refusal tried for memory files; paths concern the disk alone.
        EXPECT_EQ(host_open_memory_file(nullptr, 1), nullptr);
        return;
    }
    dir.directory("folder.mod");
    // Linux lets a directory be opened for reading, so the refusal of folder.mod does not come
    // about by itself.
    for (std::string path : {dir / "missing.mod", dir / "folder.mod", std::string()}) {
        SCOPED_TRACE(path);
        DosFile* other = dos_open_read(path.c_str());
        EXPECT_EQ(other, nullptr);
        dos_close(other);
    }
    EXPECT_EQ(dos_open_read(nullptr), nullptr);
}

TEST_P(Files, EmptyFileIsAtItsEndAtOnce)
{
    DosFile* empty = open_bytes("empty.mod", "");
    // For the memory file, size 0 comes with a pointer that is not null, so it must open, unlike
    // null data.
    ASSERT_NE(empty, nullptr);
    char byte;
    EXPECT_EQ(dos_read(empty, &byte, 1), 0);
    EXPECT_EQ(dos_read_byte(empty), -1);
    EXPECT_EQ(dos_seek(empty, 0, DOS_SEEK_END), 0);
    dos_close(empty);
}

}  // namespace
