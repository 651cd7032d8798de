// The sinks for the card's line output.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace host {

// Files are written at this rate whatever the card runs at: when the chip
// runs more than 14 voices (a lower output rate), its frames are resampled
// (linear interpolation), so a file always plays at normal speed, also when
// the voice count changes between modules.
constexpr uint32_t FILE_RATE = 44100;

// Discards the frames. A real-time one lets emulated time pass no faster
// than the wall clock, as a null audio device would.
std::unique_ptr<machine::AudioSink> make_null_sink(bool real_time);

enum class FileFormat { wav, flac };

// A render into a file, 16-bit stereo at FILE_RATE. A file that is not a
// regular one (a FIFO) takes a WAV stream (see wav_file.h). Every write is checked:
// after the first failure nothing more is written, the file keeps what did
// reach the disk (with a header that says so) and failed() tells the reason.
class FileSink : public machine::AudioSink {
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
// The WAV stream on standard output (also when that is a pipe); null with
// the reason in `error` when it cannot be had.
std::unique_ptr<FileSink> open_standard_output_sink(std::string& error, FileStart start = FileStart::at_once);

// The default audio device through SDL2, which converts the rate. The sink
// keeps at most LIVE_QUEUE_MS of sound queued and so paces the machine in
// real time. Null with the reason in `error` when no device opens.
constexpr uint32_t LIVE_QUEUE_MS = 100;
std::unique_ptr<machine::AudioSink> open_live_sink(std::string& error);

// Samples in a buffer that grows without clearing what it adds: the rate
// converter makes room for the most frames a block can give, then writes
// them, so clearing the room first would only cost time.
template <typename T>
struct GrowsUncleared : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = GrowsUncleared<U>;
    };
    // Values given are constructed as std::allocator would (the standard
    // falls back to that when an allocator has no construct for them).
    template <typename U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
};
using SampleBuffer = std::vector<int16_t, GrowsUncleared<int16_t>>;

// Linear-interpolating rate converter for interleaved stereo frames.
class StereoResampler {
public:
    explicit StereoResampler(uint32_t output_rate) : output_rate_(output_rate) {}
    // Appends the converted frames of `count` input frames at `input_rate`
    // to `out` (interleaved).
    template <typename Out>
    void convert(const int16_t* frames, uint32_t count, uint32_t input_rate, Out& out);

private:
    // The conversion at `OutputRate`, or at output_rate_ when it is 0. The
    // file sink's rate as a constant lets the compiler divide by it with a
    // multiplication (the same quotients), which is far cheaper per sample.
    template <uint32_t OutputRate, typename Out>
    void convert_to(const int16_t* frames, uint32_t count, uint32_t input_rate, Out& out);

    uint32_t output_rate_;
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
        size_t start = out.size();
        out.resize(start + size_t(count) * 2);
        std::memcpy(out.data() + start, frames, size_t(count) * 2 * sizeof(int16_t));
        return;
    }
    if (output_rate_ == FILE_RATE)
        convert_to<FILE_RATE>(frames, count, input_rate, out);
    else
        convert_to<0>(frames, count, input_rate, out);
}

template <uint32_t OutputRate, typename Out>
void StereoResampler::convert_to(const int16_t* frames, uint32_t count, uint32_t input_rate, Out& out)
{
    const uint32_t output_rate = OutputRate != 0 ? OutputRate : output_rate_;
    // The block gives at most count * output / input frames, plus one for
    // the phase carried in: room for them is made once and trimmed after,
    // so the loop writes in place rather than growing the buffer per sample.
    size_t start = out.size();
    out.resize(start + 2 * (size_t(uint64_t(count) * output_rate / input_rate) + 2));
    int16_t* written = out.data() + start;
    int16_t previous[2] = {previous_[0], previous_[1]};
    uint64_t phase = phase_;
    uint32_t i = 0;
    if (!have_previous_ && count > 0) {
        previous[0] = frames[0];
        previous[1] = frames[1];
        have_previous_ = true;
        i = 1;
    }
    for (; i < count; ++i) {
        const int16_t* current = frames + 2 * i;
        // Output frames falling between the previous frame and this one.
        while (phase < output_rate) {
            for (int c = 0; c < 2; ++c) {
                int64_t a = previous[c], b = current[c];
                *written++ = int16_t(a + (b - a) * int64_t(phase) / int64_t(output_rate));
            }
            phase += input_rate;
        }
        phase -= output_rate;
        previous[0] = current[0];
        previous[1] = current[1];
    }
    out.resize(size_t(written - out.data()));
    previous_[0] = previous[0];
    previous_[1] = previous[1];
    phase_ = phase;
}

}  // namespace host
