// Stereo separation after the card: the card's own output (a 4-channel MOD
// hard left and right) drawn towards the middle, for headphones.
#include <vector>

#include "host/audio_sinks.h"

namespace host {
namespace {

constexpr int32_t FULL_SEPARATION = 100;

class StereoSeparation : public machine::AudioSink {
public:
    StereoSeparation(std::unique_ptr<machine::AudioSink> next, int percent) : next_(std::move(next)), percent_(percent)
    {
    }

    void write(const int16_t* frames, uint32_t count, uint32_t rate) override
    {
        // The caller's frames are const, so the mix goes into a buffer of this object's own, two
        // samples per frame, which the next write overwrites.
        mixed_.resize(size_t(count) * 2);
        separate_stereo(frames, mixed_.data(), count, percent_);
        next_->write(mixed_.data(), count, rate);
    }
    void pace(uint64_t emulated_ns) override { next_->pace(emulated_ns); }
    void finish() override { next_->finish(); }
    void hold(bool held) override { next_->hold(held); }

private:
    std::unique_ptr<machine::AudioSink> next_;
    int percent_;
    SampleBuffer mixed_;
};

}  // namespace

void separate_stereo(const int16_t* frames, int16_t* out, uint32_t count, int percent)
{
    // The weights add up to 200, so for 0 to 100 percent the result is a weighted mean and fits 16
    // bits. At 50 they are 150 and 50: left 1000, right 0 gives 750 and 250. At 0 both sides get
    // the mean.
    const int32_t own = FULL_SEPARATION + percent, other = FULL_SEPARATION - percent;
    for (uint32_t i = 0; i < count; ++i) {
        // Both samples are read before either is stored, so `out` may be the same buffer as
        // `frames`.
        int32_t left = frames[2 * i], right = frames[2 * i + 1];
        out[2 * i] = int16_t((left * own + right * other) / (2 * FULL_SEPARATION));
        out[2 * i + 1] = int16_t((right * own + left * other) / (2 * FULL_SEPARATION));
    }
}

std::unique_ptr<machine::AudioSink> separate_stereo(std::unique_ptr<machine::AudioSink> next, int percent)
{
    // At 100 the weights are 200 and 0, which changes no sample, so the sink goes back unwrapped.
    if (percent == FULL_SEPARATION)
        return next;
    return std::make_unique<StereoSeparation>(std::move(next), percent);
}

}  // namespace host
