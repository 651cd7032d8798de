#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "machine/audio_sinks.h"

namespace machine {
namespace {

constexpr int DEVICE_RATE = 44100;
constexpr uint16_t DEVICE_BUFFER_FRAMES = 1024;
constexpr uint32_t BYTES_PER_FRAME = 4;

class LiveSink : public AudioSink {
public:
    LiveSink(SDL_AudioDeviceID device, int device_rate) : device_(device), device_rate_(device_rate)
    {
        SDL_PauseAudioDevice(device_, 0);
    }
    ~LiveSink() override { LiveSink::finish(); }

    void write(const int16_t* frames, uint32_t count, uint32_t rate) override
    {
        if (!device_)
            return;
        if (rate != stream_rate_)
            open_stream(rate);
        if (!stream_)
            return;
        SDL_AudioStreamPut(stream_, frames, int(count * BYTES_PER_FRAME));
        drain_stream();
    }

    // Waits while more than the allowed sound is queued: the device's
    // consumption sets the pace of the whole machine.
    void pace(uint64_t) override
    {
        if (!device_)
            return;
        uint32_t limit = uint32_t(device_rate_) * BYTES_PER_FRAME * LIVE_QUEUE_MS / 1000;
        while (SDL_GetQueuedAudioSize(device_) > limit)
            SDL_Delay(2);
    }

    void finish() override
    {
        if (!device_)
            return;
        if (stream_) {
            SDL_AudioStreamFlush(stream_);
            drain_stream();
            SDL_FreeAudioStream(stream_);
            stream_ = nullptr;
        }
        // Let what is queued play out (bounded by the queue limit).
        while (SDL_GetQueuedAudioSize(device_) > 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING)
            SDL_Delay(5);
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    void open_stream(uint32_t rate)
    {
        if (stream_) {
            SDL_AudioStreamFlush(stream_);
            drain_stream();
            SDL_FreeAudioStream(stream_);
        }
        stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, int(rate), AUDIO_S16SYS, 2, device_rate_);
        stream_rate_ = rate;
    }

    void drain_stream()
    {
        int available = SDL_AudioStreamAvailable(stream_);
        if (available <= 0)
            return;
        buffer_.resize(size_t(available));
        int got = SDL_AudioStreamGet(stream_, buffer_.data(), available);
        if (got > 0)
            SDL_QueueAudio(device_, buffer_.data(), uint32_t(got));
    }

    SDL_AudioDeviceID device_;
    int device_rate_;
    SDL_AudioStream* stream_ = nullptr;
    uint32_t stream_rate_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace

// While SDL probes its audio back-ends, the sound libraries below it (ALSA in
// particular) print their own diagnostics on the error stream. The launcher
// reports a failure in one line of its own, so the stream is sent to
// /dev/null for the duration of the open.
class QuietErrorStream {
public:
    QuietErrorStream()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
    }
    ~QuietErrorStream()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietErrorStream(const QuietErrorStream&) = delete;
    QuietErrorStream& operator=(const QuietErrorStream&) = delete;

private:
    int saved_;
};

std::unique_ptr<AudioSink> open_live_sink(std::string& error)
{
    QuietErrorStream quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = DEVICE_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = DEVICE_BUFFER_FRAMES;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<LiveSink>(device, have.freq);
}

}  // namespace machine
