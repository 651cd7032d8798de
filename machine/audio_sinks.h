// The sinks for the card's line output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/machine.h"

namespace machine {

// Files are written at this rate whatever the card runs at: when the chip
// runs more than 14 voices (a lower output rate), its frames are resampled
// (linear interpolation), so a file always plays at normal speed, also when
// the voice count changes between modules.
constexpr uint32_t FILE_RATE = 44100;

// Discards the frames. A real-time one lets emulated time pass no faster
// than the wall clock, as a null audio device would.
std::unique_ptr<AudioSink> make_null_sink(bool real_time);

enum class FileFormat { wav, flac };

// A render into a file, 16-bit stereo at FILE_RATE. Every write is checked:
// after the first failure nothing more is written, the file keeps what did
// reach the disk (with a header that says so) and failed() tells the reason.
class FileSink : public AudioSink {
public:
    // From now on the frames go to the file; those held until now first.
    virtual void keep() = 0;
    virtual bool failed() const = 0;
    virtual const std::string& error() const = 0;
};

// When the file is first written: at once, or only once keep() is called.
// Until then the frames are held in memory and an existing file is left as
// it is; a sink finished without keep() removes the file it created, so a
// run that never played leaves nothing behind.
enum class FileStart { at_once, when_kept };

// Null with the reason in `error` when the file cannot be opened.
std::unique_ptr<FileSink> open_file_sink(const std::string& path, FileFormat format, std::string& error,
                                         FileStart start = FileStart::at_once);

// The default audio device through SDL2, which converts the rate. The sink
// keeps at most LIVE_QUEUE_MS of sound queued and so paces the machine in
// real time. Null with the reason in `error` when no device opens.
constexpr uint32_t LIVE_QUEUE_MS = 100;
std::unique_ptr<AudioSink> open_live_sink(std::string& error);

// Linear-interpolating rate converter for interleaved stereo frames.
class StereoResampler {
public:
    explicit StereoResampler(uint32_t output_rate)
        : output_rate_(output_rate), reciprocal_(output_rate > 1 ? UINT64_MAX / output_rate + 1 : 0)
    {
    }
    // Appends the converted frames of `count` input frames at `input_rate`
    // to `out` (interleaved).
    template <typename Out>
    void convert(const int16_t* frames, uint32_t count, uint32_t input_rate, Out& out);

    // (b - a) * phase / output_rate, truncated towards zero as the division
    // of int64_t is, for samples a, b and a phase below the output rate.
    int64_t step_between(int64_t difference, uint64_t phase) const;

private:
    uint32_t output_rate_;
    // 2^64 / output_rate rounded up: a product's magnitude (below 2^16
    // times the rate) times it, shifted down 64 bits, is its exact quotient
    // by the rate for any rate below 2^24 (the error, below the rate, times
    // the magnitude stays under 2^64), for the price of a multiplication
    // where a division cost several times as much.
    uint64_t reciprocal_;
    uint32_t input_rate_ = 0;
    bool have_previous_ = false;
    int16_t previous_[2] = {0, 0};
    // Position of the next output frame after `previous_`, in units of
    // 1 / output_rate of an input frame.
    uint64_t phase_ = 0;
};

template <typename Out>
void StereoResampler::convert(const int16_t* frames, uint32_t count, uint32_t input_rate, Out& out)
{
    if (input_rate != input_rate_) {
        input_rate_ = input_rate;
        phase_ = 0;
    }
    if (input_rate == output_rate_) {
        out.insert(out.end(), frames, frames + count * 2);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const int16_t* current = frames + 2 * i;
        if (!have_previous_) {
            previous_[0] = current[0];
            previous_[1] = current[1];
            have_previous_ = true;
            continue;
        }
        // Output frames falling between previous_ and current.
        int64_t left = previous_[0], right = previous_[1];
        int64_t left_difference = current[0] - left, right_difference = current[1] - right;
        while (phase_ < output_rate_) {
            out.push_back(int16_t(left + step_between(left_difference, phase_)));
            out.push_back(int16_t(right + step_between(right_difference, phase_)));
            phase_ += input_rate;
        }
        phase_ -= output_rate_;
        previous_[0] = current[0];
        previous_[1] = current[1];
    }
}

inline int64_t StereoResampler::step_between(int64_t difference, uint64_t phase) const
{
    int64_t product = difference * int64_t(phase);
    if (reciprocal_ == 0)
        return product / int64_t(output_rate_);
    uint64_t magnitude = uint64_t(product < 0 ? -product : product);
    auto quotient = int64_t((unsigned __int128)magnitude * reciprocal_ >> 64);
    return product < 0 ? -quotient : quotient;
}

}  // namespace machine
