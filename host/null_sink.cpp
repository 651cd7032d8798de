#include <chrono>
#include <thread>

#include "host/audio_sinks.h"

namespace host {
namespace {

// Sleeps are taken only once the machine is this far ahead of the wall clock.
constexpr std::chrono::milliseconds PACE_SLACK{2};
// A machine this far behind the wall clock was held up (stopped by Ctrl-Z,
// a pause, a long load): it goes on from where it is rather than racing
// through the sound it missed.
constexpr std::chrono::milliseconds CATCH_UP_LIMIT{200};

class NullSink : public machine::AudioSink {
public:
    explicit NullSink(bool real_time) : real_time_(real_time) {}

    void write(const int16_t*, uint32_t, uint32_t) override {}

    void pace(uint64_t emulated_ns) override
    {
        if (!real_time_)
            return;
        auto wall = std::chrono::steady_clock::now();
        if (!started_) {
            started_ = true;
            wall_start_ = wall;
            emulated_start_ = emulated_ns;
            return;
        }
        auto target = wall_start_ + std::chrono::nanoseconds(emulated_ns - emulated_start_);
        if (wall - target > CATCH_UP_LIMIT) {
            wall_start_ = wall;
            emulated_start_ = emulated_ns;
            return;
        }
        if (target - wall > PACE_SLACK)
            std::this_thread::sleep_until(target);
    }

    void hold(bool held) override
    {
        if (!held)
            started_ = false;  // the pause is no time to catch up
    }

private:
    bool real_time_;
    bool started_ = false;
    std::chrono::steady_clock::time_point wall_start_;
    uint64_t emulated_start_ = 0;
};

}  // namespace

std::unique_ptr<machine::AudioSink> make_null_sink(bool real_time)
{
    return std::make_unique<NullSink>(real_time);
}

}  // namespace host
