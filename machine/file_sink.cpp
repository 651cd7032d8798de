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
    // A WAV header counts in 32 bits, which a looping song rendered for long
    // enough outgrows (about 6.7 hours at this rate). The file is written as
    // RF64 and turned back into a plain WAV at the end when it stays under
    // 4 GB, as it nearly always does.
    info.format = (format == FileFormat::wav ? SF_FORMAT_RF64 : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    if (format == FileFormat::wav)
        sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return std::make_unique<FileSink>(file);
}

}  // namespace machine
