// The file sink: frames are resampled to FILE_RATE, gathered into large
// blocks and handed to the container writer, a WAV of our own (its header
// is written first and kept current) or libsndfile's FLAC encoder, opened
// at run time for a FLAC render alone (see run_time_library.h: its codecs
// are FLAC, Vorbis, Opus, MPEG and more).
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/audio_sinks.h"
#include "host/run_time_library.h"
#include "host/wav_file.h"

namespace host {
namespace {

// Frames gathered before one write: few system calls, and at most this much
// sound (0.74 s) is still in memory when the program is killed outright.
constexpr size_t BATCH_FRAMES = 32768;
// Frames held before keep() at most (47 s, far more than any upload takes);
// a run that holds more starts writing anyway, so memory stays bounded.
constexpr size_t HELD_FRAMES_MAX = 2048 * 1024;

class Encoder {
public:
    virtual ~Encoder() = default;
    virtual bool begin() = 0;
    virtual bool append(const int16_t* samples, size_t frames) = 0;
    virtual bool end() = 0;
    virtual std::string error() const = 0;
};

class WavEncoder : public Encoder {
public:
    WavEncoder(int fd, WavFile::Kind kind) : file_(fd, FILE_RATE, WAV_PLAIN_DATA_LIMIT, kind) {}
    bool begin() override { return file_.write_header(); }
    bool append(const int16_t* samples, size_t frames) override { return file_.append(samples, frames); }
    bool end() override { return file_.close(); }
    std::string error() const override { return file_.error(); }

private:
    WavFile file_;
};

constexpr const char* SNDFILE_LIBRARY = "libsndfile.so.1";

// The libsndfile functions the FLAC encoder uses, looked up once.
struct SndfileApi {
    decltype(&::sf_open_fd) open_fd;
    decltype(&::sf_writef_short) writef_short;
    decltype(&::sf_close) close;
    decltype(&::sf_strerror) strerror;
    decltype(&::sf_error_number) error_number;
};

// The library, loaded on first use; null with the reason in `error`.
const SndfileApi* sndfile(std::string& error)
{
    return run_time_api<SndfileApi>(
        SNDFILE_LIBRARY, "the FLAC output",
        [](void* library, SndfileApi& api) {
            return look_up(library, "sf_open_fd", api.open_fd) &&
                   look_up(library, "sf_writef_short", api.writef_short) && look_up(library, "sf_close", api.close) &&
                   look_up(library, "sf_strerror", api.strerror) &&
                   look_up(library, "sf_error_number", api.error_number);
        },
        error);
}

class FlacEncoder : public Encoder {
public:
    explicit FlacEncoder(int fd) : fd_(fd) {}
    ~FlacEncoder() override { FlacEncoder::end(); }

    bool begin() override
    {
        api_ = sndfile(error_);
        if (api_ == nullptr) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        SF_INFO info{};
        info.samplerate = FILE_RATE;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        file_ = api_->open_fd(fd_, SFM_WRITE, &info, SF_TRUE);
        if (file_ == nullptr) {
            error_ = api_->strerror(nullptr);
            ::close(fd_);
        }
        fd_ = -1;  // the encoder's from here on
        return file_ != nullptr;
    }

    bool append(const int16_t* samples, size_t frames) override
    {
        if (file_ == nullptr)
            return false;
        errno = 0;
        if (api_->writef_short(file_, samples, sf_count_t(frames)) == sf_count_t(frames))
            return true;
        error_ = errno != 0 ? std::strerror(errno) : api_->strerror(file_);
        return false;
    }

    bool end() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (file_ == nullptr)
            return error_.empty();
        int result = api_->close(file_);
        file_ = nullptr;
        if (result != 0 && error_.empty())
            error_ = api_->error_number(result);
        return error_.empty();
    }

    std::string error() const override { return error_; }

private:
    int fd_;
    const SndfileApi* api_ = nullptr;
    SNDFILE* file_ = nullptr;
    std::string error_;
};

class FileSinkOnDisk : public FileSink {
public:
    FileSinkOnDisk(std::string path, int fd, bool created, FileFormat format)
        : path_(std::move(path)), fd_(fd), created_(created), seekable_(can_be_rewritten(fd)), format_(format),
          resampler_(FILE_RATE)
    {
    }
    ~FileSinkOnDisk() override { FileSinkOnDisk::finish(); }

    void write(const int16_t* frames, uint32_t count, uint32_t rate) override
    {
        if (finished_ || failed_)
            return;
        size_t kept = pending_.size();
        resampler_.convert(frames, count, rate, pending_);
        if (skipping_)
            pending_.resize(kept);
        size_t pending_frames = pending_.size() / 2;
        if (!encoder_ && pending_frames > HELD_FRAMES_MAX)
            keep();
        if (encoder_ && pending_frames >= BATCH_FRAMES)
            write_pending();
    }

    void keep() override
    {
        if (encoder_ || finished_ || failed_)
            return;
        if (seekable_ && ftruncate(fd_, 0) != 0)
            return fail(std::strerror(errno));
        if (format_ == FileFormat::wav)
            encoder_ = std::make_unique<WavEncoder>(fd_, seekable_ ? WavFile::Kind::file : WavFile::Kind::stream);
        else
            encoder_ = std::make_unique<FlacEncoder>(fd_);
        fd_ = -1;
        if (!encoder_->begin())
            return fail(encoder_->error());
        write_pending();
    }

    void finish() override
    {
        if (finished_)
            return;
        finished_ = true;
        if (encoder_) {
            if (!failed_)
                write_pending();
            if (!encoder_->end())
                fail(encoder_->error());
            encoder_.reset();
            return;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (created_ && !failed_)
            unlink(path_.c_str());
    }

    void skip(bool on) override { skipping_ = on; }
    bool failed() const override { return failed_; }
    const std::string& error() const override { return error_; }
    const std::string& path() const override { return path_; }

private:
    // A regular file written from its start can have its header brought up
    // to date; a pipe, a FIFO, a terminal or a file opened for appending
    // takes the bytes once, in order.
    static bool can_be_rewritten(int fd)
    {
        struct stat status;
        int flags = fcntl(fd, F_GETFL);
        return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flags != -1 && (flags & O_APPEND) == 0 &&
               lseek(fd, 0, SEEK_CUR) == 0;
    }

    void write_pending()
    {
        if (pending_.empty())
            return;
        bool ok = encoder_->append(pending_.data(), pending_.size() / 2);
        pending_.clear();
        if (!ok)
            fail(encoder_->error());
    }

    void fail(const std::string& reason)
    {
        if (failed_)
            return;
        failed_ = true;
        error_ = reason;
        pending_.clear();
        pending_.shrink_to_fit();
    }

    std::string path_;
    int fd_;
    bool created_;
    bool seekable_;
    FileFormat format_;
    StereoResampler resampler_;
    std::unique_ptr<Encoder> encoder_;
    SampleBuffer pending_;
    bool finished_ = false;
    bool failed_ = false;
    bool skipping_ = false;
    std::string error_;
};

std::unique_ptr<FileSink> start_file_sink(std::unique_ptr<FileSinkOnDisk> sink, std::string& error, FileStart start)
{
    if (start == FileStart::at_once) {
        sink->keep();
        if (sink->failed()) {
            error = sink->error();
            return nullptr;
        }
    }
    return sink;
}

}  // namespace

std::unique_ptr<FileSink> open_file_sink(const std::string& path, FileFormat format, std::string& error,
                                         FileStart start)
{
    // An existing file is opened without truncating it: it is cut only when
    // the render really begins (keep()).
    bool created = true;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return start_file_sink(std::make_unique<FileSinkOnDisk>(path, fd, created, format), error, start);
}

std::unique_ptr<FileSink> open_standard_output_sink(std::string& error, FileStart start)
{
    int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return start_file_sink(std::make_unique<FileSinkOnDisk>("-", fd, false, FileFormat::wav), error, start);
}

}  // namespace host
