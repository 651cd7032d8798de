// A 16-bit stereo PCM WAV file written straight to a file descriptor. The
// header goes out first and is brought up to date after every block, so the
// file on disk is a valid WAV of everything written so far whenever the
// program stops, however it stops. Below 4 GB it is a plain RIFF WAV
// (format 1, "fmt " and "data" chunks only) that every reader takes; a file
// that outgrows the 32-bit sizes becomes RF64 (EBU Tech 3306).
//
// Into a pipe, a FIFO or a terminal (a stream, where nothing can be written
// again) the header goes out once with the largest sizes, 0xFFFFFFFF, which
// streaming readers (sox, ffmpeg, Python's wave module) take as "read to
// the end".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// Data bytes a plain WAV can describe: its RIFF size counts the 36 header
// bytes after the size field as well.
constexpr uint64_t WAV_PLAIN_DATA_LIMIT = 0xFFFFFFFFu - 36;

class WavFile {
public:
    // `fd` is owned from here on. `plain_limit` is the data size above which
    // the file turns into RF64 (tests pass a small one).
    enum class Kind { file, stream };
    WavFile(int fd, uint32_t rate, uint64_t plain_limit = WAV_PLAIN_DATA_LIMIT, Kind kind = Kind::file);
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // Each returns false with the reason in error() once a write fails;
    // after that nothing more is written.
    bool write_header();
    bool append(const int16_t* samples, size_t frames);
    bool close();

    const std::string& error() const { return error_; }
    uint64_t data_bytes() const { return data_bytes_; }
    bool is_rf64() const { return rf64_; }

private:
    bool write_all(const void* bytes, size_t count, size_t& written);
    bool put_at(uint64_t offset, const void* bytes, size_t count);
    bool update_sizes();
    bool become_rf64();
    void reserve_for(uint64_t end);
    bool fail(const char* what);

    int fd_;
    uint32_t rate_;
    uint64_t plain_limit_;
    Kind kind_;
    uint64_t data_bytes_ = 0;
    uint64_t data_start_ = 0;
    bool rf64_ = false;
    uint64_t reserved_end_ = 0;  // disk space reserved up to here (0: none yet)
    bool reserves_ = true;       // false once the file system declined
    bool failed_ = false;
    std::string error_;
};

}  // namespace host
