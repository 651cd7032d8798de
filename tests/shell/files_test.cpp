#include "dos/dos.h"
#include "dos/host/host_files.h"
#include "dos/host/memory_file.h"
#include "dos/host/stream_input.h"
#include "temp_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <list>
#include <string>
#include <thread>

namespace {

// Every file test runs on a file on disk, on the same bytes in memory and
// on the same bytes through a FIFO (read whole first): the load driver must
// not be able to tell them apart.
enum class Backing { DISK, MEMORY, FIFO };

std::string PrintToString(Backing backing)
{
    return backing == Backing::DISK ? "Disk" : backing == Backing::MEMORY ? "Memory" : "Fifo";
}

// Writes `bytes` into the FIFO at `path` once a reader has opened it (the
// writer's open waits for one), after `delay`, then closes it.
std::thread fifo_writer(const std::string& path, std::string bytes,
                        std::chrono::milliseconds delay = std::chrono::milliseconds(0))
{
    return std::thread([path, bytes = std::move(bytes), delay] {
        std::this_thread::sleep_for(delay);
        int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        for (size_t at = 0; at < bytes.size();) {
            ssize_t put = write(fd, bytes.data() + at, bytes.size() - at);
            if (put <= 0)
                break;
            at += size_t(put);
        }
        close(fd);
    });
}

class Files : public ::testing::TestWithParam<Backing> {
protected:
    void SetUp() override
    {
        file = open_bytes("ten.bin", "0123456789");
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override
    {
        dos_close(file);
        for (std::thread& writer : writers)
            writer.join();
    }

    DosFile* open_bytes(const std::string& name, const std::string& bytes)
    {
        if (GetParam() == Backing::MEMORY) {
            held.push_back(bytes);
            return host_open_memory_file(reinterpret_cast<const uint8_t*>(held.back().data()), bytes.size());
        }
        if (GetParam() == Backing::FIFO) {
            EXPECT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
            writers.push_back(fifo_writer(dir / name, bytes));
        } else {
            dir.file(name, bytes);
        }
        return dos_open_read((dir / name).c_str());
    }

    TempDirectory dir;
    std::list<std::string> held;  // the bytes of the memory files, which must stay put
    std::list<std::thread> writers;
    DosFile* file = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Files, Files, testing::Values(Backing::DISK, Backing::MEMORY, Backing::FIFO),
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
    if (GetParam() != Backing::DISK) {
        EXPECT_EQ(host_open_memory_file(nullptr, 1), nullptr);
        return;
    }
    dir.directory("folder.mod");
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

// A FIFO without a writer opens at once and its read waits, saying so once;
// the module is read when the writer comes.
TEST(StreamInput, AFifoWaitsForItsWriterAndSaysSo)
{
    TempDirectory dir;
    std::string fifo = dir / "late.mod";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer = fifo_writer(fifo, "late bytes", std::chrono::milliseconds(400));
    ::testing::internal::CaptureStderr();
    DosFile* file = dos_open_read(fifo.c_str());
    std::string said = ::testing::internal::GetCapturedStderr();
    writer.join();
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(dos_read(file, buffer, sizeof buffer), 10);
    EXPECT_EQ(std::string(buffer, 10), "late bytes");
    dos_close(file);
    EXPECT_EQ(said, "plinkar: " + fifo + ": waiting for the module to be written (Ctrl-C ends the wait)\n");
}

// More than any module the card can play is refused, not cut.
TEST(StreamInput, AStreamLongerThanTheBoundIsRefused)
{
    TempDirectory dir;
    std::string fifo = dir / "endless.mod";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto saved = std::signal(SIGPIPE, SIG_IGN);  // the writer outlives its reader
    std::thread writer = fifo_writer(fifo, std::string(MODULE_STREAM_MAX + 1, 'x'));
    EXPECT_EQ(dos_open_read(fifo.c_str()), nullptr);
    std::string path;
    int error = 0;
    EXPECT_TRUE(host_take_failed_open(path, error));
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(path, fifo);
    writer.join();  // its last write fails once the reader has gone
    std::signal(SIGPIPE, saved);

    std::thread exact = fifo_writer(fifo, std::string(MODULE_STREAM_MAX, 'x'));
    DosFile* file = dos_open_read(fifo.c_str());
    exact.join();
    ASSERT_NE(file, nullptr) << "the bound itself is taken";
    EXPECT_EQ(dos_seek(file, 0, DOS_SEEK_END), int32_t(MODULE_STREAM_MAX));
    dos_close(file);
}

}  // namespace
