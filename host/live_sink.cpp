// The live sink opens SDL2 at run time, when live output is first asked
// for (see run_time_library.h): its dependencies are X11, Wayland,
// PulseAudio and more.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "host/audio_sinks.h"
#include "host/run_time_library.h"

namespace host {
namespace {

constexpr const char* SDL_LIBRARY = "libSDL2-2.0.so.0";

// The SDL functions the sink uses, looked up once.
struct SdlApi {
    decltype(&::SDL_InitSubSystem) InitSubSystem;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem;
    decltype(&::SDL_GetError) GetError;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&::SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
    decltype(&::SDL_QueueAudio) QueueAudio;
    decltype(&::SDL_GetQueuedAudioSize) GetQueuedAudioSize;
    decltype(&::SDL_NewAudioStream) NewAudioStream;
    decltype(&::SDL_AudioStreamPut) AudioStreamPut;
    decltype(&::SDL_AudioStreamGet) AudioStreamGet;
    decltype(&::SDL_AudioStreamAvailable) AudioStreamAvailable;
    decltype(&::SDL_AudioStreamFlush) AudioStreamFlush;
    decltype(&::SDL_FreeAudioStream) FreeAudioStream;
    decltype(&::SDL_Delay) Delay;
};

// The library, loaded on first use; null with the reason in `error`.
const SdlApi* sdl(std::string& error)
{
    return run_time_api<SdlApi>(
        SDL_LIBRARY, "the audio output",
        [](void* library, SdlApi& api) {
            return look_up(library, "SDL_InitSubSystem", api.InitSubSystem) &&
                   look_up(library, "SDL_QuitSubSystem", api.QuitSubSystem) &&
                   look_up(library, "SDL_GetError", api.GetError) &&
                   look_up(library, "SDL_OpenAudioDevice", api.OpenAudioDevice) &&
                   look_up(library, "SDL_CloseAudioDevice", api.CloseAudioDevice) &&
                   look_up(library, "SDL_PauseAudioDevice", api.PauseAudioDevice) &&
                   look_up(library, "SDL_GetAudioDeviceStatus", api.GetAudioDeviceStatus) &&
                   look_up(library, "SDL_QueueAudio", api.QueueAudio) &&
                   look_up(library, "SDL_GetQueuedAudioSize", api.GetQueuedAudioSize) &&
                   look_up(library, "SDL_NewAudioStream", api.NewAudioStream) &&
                   look_up(library, "SDL_AudioStreamPut", api.AudioStreamPut) &&
                   look_up(library, "SDL_AudioStreamGet", api.AudioStreamGet) &&
                   look_up(library, "SDL_AudioStreamAvailable", api.AudioStreamAvailable) &&
                   look_up(library, "SDL_AudioStreamFlush", api.AudioStreamFlush) &&
                   look_up(library, "SDL_FreeAudioStream", api.FreeAudioStream) &&
                   look_up(library, "SDL_Delay", api.Delay);
        },
        error);
}

constexpr int DEVICE_RATE = 44100;
constexpr uint16_t DEVICE_BUFFER_FRAMES = 1024;
constexpr uint32_t BYTES_PER_FRAME = 4;

class LiveSink : public machine::AudioSink {
public:
    LiveSink(const SdlApi& api, SDL_AudioDeviceID device, int device_rate)
        : api_(api), device_(device), device_rate_(device_rate)
    {
        api_.PauseAudioDevice(device_, 0);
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
        api_.AudioStreamPut(stream_, frames, int(count * BYTES_PER_FRAME));
        drain_stream();
    }

    // Waits while more than the allowed sound is queued: the device's
    // consumption sets the pace of the whole machine.
    void pace(uint64_t) override
    {
        if (!device_)
            return;
        uint32_t limit = uint32_t(device_rate_) * BYTES_PER_FRAME * LIVE_QUEUE_MS / 1000;
        while (api_.GetQueuedAudioSize(device_) > limit)
            api_.Delay(2);
    }

    // The queued sound waits in the device for the song to go on.
    void hold(bool held) override
    {
        if (device_)
            api_.PauseAudioDevice(device_, held ? 1 : 0);
    }

    void finish() override
    {
        if (!device_)
            return;
        if (stream_) {
            api_.AudioStreamFlush(stream_);
            drain_stream();
            api_.FreeAudioStream(stream_);
            stream_ = nullptr;
        }
        // Let what is queued play out (bounded by the queue limit).
        while (api_.GetQueuedAudioSize(device_) > 0 && api_.GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING)
            api_.Delay(5);
        api_.CloseAudioDevice(device_);
        device_ = 0;
        api_.QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    void open_stream(uint32_t rate)
    {
        if (stream_) {
            api_.AudioStreamFlush(stream_);
            drain_stream();
            api_.FreeAudioStream(stream_);
        }
        stream_ = api_.NewAudioStream(AUDIO_S16SYS, 2, int(rate), AUDIO_S16SYS, 2, device_rate_);
        stream_rate_ = rate;
    }

    void drain_stream()
    {
        int available = api_.AudioStreamAvailable(stream_);
        if (available <= 0)
            return;
        buffer_.resize(size_t(available));
        int got = api_.AudioStreamGet(stream_, buffer_.data(), available);
        if (got > 0)
            api_.QueueAudio(device_, buffer_.data(), uint32_t(got));
    }

    const SdlApi& api_;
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

std::unique_ptr<machine::AudioSink> open_live_sink(std::string& error)
{
    QuietErrorStream quiet;
    const SdlApi* api = sdl(error);
    if (!api)
        return nullptr;
    if (api->InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = api->GetError();
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = DEVICE_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = DEVICE_BUFFER_FRAMES;
    SDL_AudioDeviceID device = api->OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        error = api->GetError();
        api->QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<LiveSink>(*api, device, have.freq);
}

}  // namespace host
