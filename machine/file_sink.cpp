#include <sndfile.h>

#include <vector>

#include "machine/audio_sinks.h"

namespace machine {
namespace {

class FileSink : public AudioSink {
public:
    explicit FileSink(SNDFILE* file) : file_(file), resampler_(FILE_RATE) {}
    ~FileSink() override { FileSink::finish(); }

    void write(const int16_t* frames, uint32_t count, uint32_t rate) override
    {
        if (!file_)
            return;
        converted_.clear();
        resampler_.convert(frames, count, rate, converted_);
        sf_writef_short(file_, converted_.data(), sf_count_t(converted_.size() / 2));
    }

    void finish() override
    {
        if (file_) {
            sf_write_sync(file_);
            sf_close(file_);
            file_ = nullptr;
        }
    }

private:
    SNDFILE* file_;
    StereoResampler resampler_;
    std::vector<int16_t> converted_;
};

}  // namespace

std::unique_ptr<AudioSink> open_file_sink(const std::string& path, FileFormat format, std::string& error)
{
    SF_INFO info{};
    info.samplerate = FILE_RATE;
    info.channels = 2;
    info.format = (format == FileFormat::wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    return std::make_unique<FileSink>(file);
}

}  // namespace machine
