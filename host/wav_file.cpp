#include "host/wav_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {
namespace {

constexpr uint16_t CHANNELS = 2;
constexpr uint16_t BITS = 16;
constexpr uint16_t FRAME_BYTES = CHANNELS * BITS / 8;
constexpr uint16_t FORMAT_PCM = 1;

// Plain WAV: "RIFF" size "WAVE", "fmt " 16 bytes, "data" size.
constexpr uint64_t PLAIN_HEADER_BYTES = 44;
constexpr uint64_t PLAIN_RIFF_SIZE_AT = 4;
constexpr uint64_t PLAIN_DATA_SIZE_AT = 40;
// RF64: "RF64" -1 "WAVE", "ds64" 28 bytes, "fmt " 16 bytes, "data" -1.
constexpr uint64_t RF64_HEADER_BYTES = 80;
constexpr uint64_t RF64_DS64_SIZES_AT = 20;  // RIFF size, data size, frame count (64-bit each)
constexpr uint32_t RF64_SIZE_IN_DS64 = 0xFFFFFFFF;
// The sizes of a stream's header: unknown, read to the end.
constexpr uint32_t STREAM_SIZE = 0xFFFFFFFF;

void put16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

void put64(uint8_t* at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// The 24 bytes of a "fmt " chunk for 16-bit stereo PCM.
void put_format_chunk(uint8_t* at, uint32_t rate)
{
    std::memcpy(at, "fmt ", 4);
    put32(at + 4, 16);
    put16(at + 8, FORMAT_PCM);
    put16(at + 10, CHANNELS);
    put32(at + 12, rate);
    put32(at + 16, rate * FRAME_BYTES);
    put16(at + 20, FRAME_BYTES);
    put16(at + 22, BITS);
}

}  // namespace

WavFile::WavFile(int fd, uint32_t rate, uint64_t plain_limit, Kind kind)
    : fd_(fd), rate_(rate), plain_limit_(plain_limit), kind_(kind)
{
}

WavFile::~WavFile()
{
    close();
}

bool WavFile::fail(const char* what)
{
    if (!failed_) {
        failed_ = true;
        error_ = what != nullptr ? what : std::strerror(errno);
    }
    return false;
}

bool WavFile::write_all(const void* bytes, size_t count, size_t& written)
{
    const uint8_t* next = static_cast<const uint8_t*>(bytes);
    written = 0;
    while (written < count) {
        ssize_t done = ::write(fd_, next + written, count - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = ENOSPC;  // a file takes nothing more only when it is full
            return fail(nullptr);
        }
        written += size_t(done);
    }
    return true;
}

bool WavFile::put_at(uint64_t offset, const void* bytes, size_t count)
{
    const uint8_t* next = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        ssize_t done = ::pwrite(fd_, next, count, off_t(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return fail(nullptr);
        next += done;
        offset += uint64_t(done);
        count -= size_t(done);
    }
    return true;
}

bool WavFile::write_header()
{
    bool stream = kind_ == Kind::stream;
    uint8_t header[PLAIN_HEADER_BYTES];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, stream ? STREAM_SIZE : uint32_t(PLAIN_HEADER_BYTES - 8));
    std::memcpy(header + 8, "WAVE", 4);
    put_format_chunk(header + 12, rate_);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, stream ? STREAM_SIZE : 0);
    size_t written;
    data_start_ = PLAIN_HEADER_BYTES;
    return write_all(header, sizeof header, written);
}

bool WavFile::update_sizes()
{
    if (rf64_) {
        uint8_t sizes[24];
        put64(sizes, RF64_HEADER_BYTES - 8 + data_bytes_);
        put64(sizes + 8, data_bytes_);
        put64(sizes + 16, data_bytes_ / FRAME_BYTES);
        return put_at(RF64_DS64_SIZES_AT, sizes, sizeof sizes);
    }
    uint8_t size[4];
    put32(size, uint32_t(PLAIN_HEADER_BYTES - 8 + data_bytes_));
    if (!put_at(PLAIN_RIFF_SIZE_AT, size, 4))
        return false;
    put32(size, uint32_t(data_bytes_));
    return put_at(PLAIN_DATA_SIZE_AT, size, 4);
}

// The RF64 header is 36 bytes longer than the plain one. Rather than move
// gigabytes of sound, it takes the place of the first 9 frames, which are
// always the silence before the first song starts (the sample upload).
bool WavFile::become_rf64()
{
    uint8_t header[RF64_HEADER_BYTES];
    std::memcpy(header, "RF64", 4);
    put32(header + 4, RF64_SIZE_IN_DS64);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "ds64", 4);
    put32(header + 16, 28);
    std::memset(header + 20, 0, 28);  // sizes follow below; no table entries
    put_format_chunk(header + 48, rate_);
    std::memcpy(header + 72, "data", 4);
    put32(header + 76, RF64_SIZE_IN_DS64);
    uint64_t moved = RF64_HEADER_BYTES - PLAIN_HEADER_BYTES;
    data_bytes_ = data_bytes_ > moved ? data_bytes_ - moved : 0;
    data_start_ = RF64_HEADER_BYTES;
    rf64_ = true;
    return put_at(0, header, sizeof header) && update_sizes();
}

// Disk space for the sound is reserved ahead, without changing the file's
// size: the file system then allocates it in a few large pieces instead of
// block by block as the writes come (on ext4 a quarter of the kernel's
// time for the file). Each reservation is as large as the file so far,
// from 256 KB (1.5 s of sound) to 4 MB (24 s), so a short render reserves
// little. What stays unused is given back when the file is closed. A file
// system that cannot reserve space is asked once; a full disk shows in the
// writes as before.
constexpr uint64_t RESERVE_FIRST_BYTES = 256u << 10;
constexpr uint64_t RESERVE_MOST_BYTES = 4u << 20;

void WavFile::reserve_for(uint64_t end)
{
    if (!reserves_ || kind_ == Kind::stream || end <= reserved_end_)
        return;
    uint64_t step = std::clamp(reserved_end_, RESERVE_FIRST_BYTES, RESERVE_MOST_BYTES);
    uint64_t length = std::max(step, end - reserved_end_);
    if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(reserved_end_), off_t(length)) != 0) {
        reserves_ = false;
        return;
    }
    reserved_end_ += length;
}

bool WavFile::append(const int16_t* samples, size_t frames)
{
    if (failed_)
        return false;
    reserve_for(data_start_ + data_bytes_ + frames * FRAME_BYTES);
    size_t written = 0;
    bool ok = write_all(samples, frames * FRAME_BYTES, written);
    // Only whole frames count: a partial one at a full disk is cut off, and
    // the sizes still go out, so the header describes what reached the disk.
    size_t whole = written - written % FRAME_BYTES;
    if (whole != written && ftruncate(fd_, off_t(data_start_ + data_bytes_ + whole)) != 0) {
        // The stray bytes stay behind the data the header describes.
    }
    data_bytes_ += whole;
    if (kind_ == Kind::stream)
        return ok;
    bool sized = !rf64_ && data_bytes_ > plain_limit_ ? become_rf64() : update_sizes();
    return ok && sized;
}

bool WavFile::close()
{
    int fd = fd_;
    fd_ = -1;
    if (fd < 0)
        return !failed_;
    // The space reserved past the sound goes back (the size stays).
    if (reserved_end_ > 0 && ftruncate(fd, off_t(data_start_ + data_bytes_)) != 0 && !failed_) {
        ::close(fd);
        return fail(nullptr);
    }
    if (::close(fd) != 0 && !failed_)
        return fail(nullptr);
    return !failed_;
}

}  // namespace host
