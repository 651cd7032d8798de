// host::open_live_sink for the page: the frames, converted to the audio
// output's rate, go to the worker in blocks (pageAudioFrames), which passes
// them on to the AudioWorklet; the worklet's count of frames played comes
// back through plinkar_web_frames_played. The program runs ahead of the
// listener by at most LIVE_AHEAD_MS and waits in its key loop beyond that,
// as the SDL2 sink paces the host edition. Without an audio output on the
// page (pageAudioRate 0) the wall clock stands in for the listener.
#include <emscripten.h>

#include <algorithm>

#include "host/audio_sinks.h"
#include "web/live_output.h"
#include "web/page_link.h"
#include "dos/web/page_wait.h"

namespace {

constexpr uint32_t BLOCK_FRAMES = 1024;
constexpr double LIVE_AHEAD_MS = 150;
constexpr int WAIT_STEP_MS = 4;
// Paced by the clock, a program this far behind it was held up (a slow
// start, a busy machine): it goes on from where it is rather than racing
// through the sound it missed.
constexpr double CATCH_UP_LIMIT_MS = 200;

EM_JS(int, page_audio_rate, (), { return Module['pageAudioRate'] | 0; });
EM_JS(void, page_audio_frames, (const int16_t* samples, int frames), {
    Module['pageAudioFrames'](HEAP16.slice(samples >> 1, (samples >> 1) + frames * 2));
});
EM_JS(void, page_audio_hold, (int held), { Module['pageAudioHold'](held); });
EM_JS(void, page_audio_end, (), { Module['pageAudioEnd'](); });

// Frames the worklet has played, as it last said.
double frames_played_by_page = 0;

class PageAudioSink : public machine::AudioSink {
public:
    PageAudioSink(uint32_t rate, bool clock_paced)
        : rate_(rate), clock_paced_(clock_paced), resampler_(rate), clock_start_ms_(emscripten_get_now())
    {
    }

    void write(const int16_t* frames, uint32_t count, uint32_t rate) override
    {
        resampler_.convert(frames, count, rate, pending_);
        size_t whole_blocks = pending_.size() / 2 / BLOCK_FRAMES * BLOCK_FRAMES;
        if (whole_blocks > 0)
            post(whole_blocks);
    }

    void finish() override
    {
        post(pending_.size() / 2);
        page_audio_end();
    }

    void hold(bool held) override
    {
        held_ = held;
        page_audio_hold(held);
        if (!held)
            restart_clock();
    }

    // Milliseconds of sound handed over that the listener has yet to hear.
    double ahead_ms()
    {
        double played = clock_paced_ ? clock_frames_played() : frames_played_by_page;
        return (double(posted_) - played) * 1000 / rate_;
    }

    bool held() const { return held_; }

private:
    void post(size_t frames)
    {
        if (frames == 0)
            return;
        page_audio_frames(pending_.data(), int(frames));
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(frames * 2));
        posted_ += frames;
    }

    double clock_frames_played()
    {
        double played = clock_base_frames_ + (emscripten_get_now() - clock_start_ms_) * rate_ / 1000;
        if ((played - double(posted_)) * 1000 / rate_ > CATCH_UP_LIMIT_MS) {
            restart_clock();
            played = clock_base_frames_;
        }
        return played;
    }

    void restart_clock()
    {
        clock_start_ms_ = emscripten_get_now();
        clock_base_frames_ = double(posted_);
    }

    uint32_t rate_;
    bool clock_paced_;
    host::StereoResampler resampler_;
    host::SampleBuffer pending_;
    uint64_t posted_ = 0;
    bool held_ = false;
    double clock_start_ms_;
    double clock_base_frames_ = 0;
};

PageAudioSink* live_sink = nullptr;

// Owned by the machine; forgets itself when it goes.
class OwnedPageAudioSink : public PageAudioSink {
public:
    using PageAudioSink::PageAudioSink;
    ~OwnedPageAudioSink() override
    {
        if (live_sink == this)
            live_sink = nullptr;
    }
};

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void plinkar_web_frames_played(double frames)
{
    frames_played_by_page = frames;
}

namespace host {

std::unique_ptr<machine::AudioSink> open_live_sink(std::string&)
{
    int page_rate = page_audio_rate();
    auto sink = std::make_unique<OwnedPageAudioSink>(page_rate > 0 ? uint32_t(page_rate) : FILE_RATE, page_rate <= 0);
    live_sink = sink.get();
    return sink;
}

}  // namespace host

void live_output_wait()
{
    while (live_sink != nullptr && !live_sink->held() && live_sink->ahead_ms() > LIVE_AHEAD_MS)
        page_sleep(WAIT_STEP_MS);
}

bool live_output_held()
{
    return live_sink != nullptr && live_sink->held();
}
