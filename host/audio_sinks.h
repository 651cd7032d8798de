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
    // While on, the frames are converted as usual and then left out: when it
    // ends, the file goes on as if they had never come (a render leaves out
    // each song's upload so). Converted first, a render at a rate other than
    // the file's loses none of its interpolation's exactness.
    virtual void skip(bool on) = 0;
    virtual bool failed() const = 0;
    virtual const std::string& error() const = 0;
    // The file written now ("-" for standard output).
    virtual const std::string& path() const = 0;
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

// Stereo separation after the card, `percent` from 0 (mono) to 100 (the
// card's own): L' = (L * (100 + s) + R * (100 - s)) / 200 and the mirror
// for R, truncated toward zero, so 100 leaves every frame as it is and 0
// makes left and right equal.
void separate_stereo(const int16_t* frames, int16_t* out, uint32_t count, int percent);
// The frames separated so on their way to `next`; at 100 `next` itself.
std::unique_ptr<machine::AudioSink> separate_stereo(std::unique_ptr<machine::AudioSink> next, int percent);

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

// Linear-interpolating rate converter for interleaved stereo frames. Output
// frame k after a rate change lies k * input_rate / output_rate input frames
// after the last frame before it: it is the input frame before that point
// plus the difference to the next one times the fraction of the way,
// truncated toward zero.
class StereoResampler {
public:
    // `vectors`: the vector loop where the processor has it (the tests also
    // run the plain loop, which gives the same frames).
    explicit StereoResampler(uint32_t output_rate, bool vectors = true)
        : output_rate_(output_rate), vectors_(vectors)
    {
    }
    // Appends the converted frames of `count` input frames at `input_rate`
    // to `out` (interleaved).
    template <typename Out>
    void convert(const int16_t* frames, uint32_t count, uint32_t input_rate, Out& out);

private:
    // Writes the block's output frames to `out`, which has room for
    // count * output_rate / input_rate + 2 of them; returns how many.
    size_t convert_block(const int16_t* frames, uint32_t count, uint32_t input_rate, int16_t* out);
    // The same at `OutputRate`, or at output_rate_ when it is 0. The file
    // sink's rate as a constant lets the compiler divide by it with a
    // multiplication (the same quotients), which is far cheaper per sample.
    template <uint32_t OutputRate>
    size_t convert_to(const int16_t* frames, uint32_t count, uint32_t input_rate, int16_t* out);

    uint32_t output_rate_;
    bool vectors_;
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
    size_t start = out.size();
    if (input_rate == output_rate_) {
        out.resize(start + size_t(count) * 2);
        std::memcpy(out.data() + start, frames, size_t(count) * 2 * sizeof(int16_t));
        return;
    }
    // Room for the most frames the block gives is made once and trimmed
    // after, so the conversion writes in place rather than growing the
    // buffer per sample.
    out.resize(start + 2 * (size_t(uint64_t(count) * output_rate_ / input_rate) + 2));
    size_t written = convert_block(frames, count, input_rate, out.data() + start);
    out.resize(start + 2 * written);
}

}  // namespace host
