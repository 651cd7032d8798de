// The card's line output on its way to the sink.
#include "machine/pc.h"

namespace machine {
namespace {

std::unique_ptr<AudioSink> sink;
bool finished = false;

}  // namespace

void set_audio_sink(std::unique_ptr<AudioSink> new_sink)
{
    if (sink && !finished)
        sink->finish();
    sink = std::move(new_sink);
    finished = false;
}

AudioSink* audio_sink()
{
    return sink.get();
}

void audio_push(const int16_t* frames, uint32_t count, uint32_t rate)
{
    if (sink && !finished && count > 0)
        sink->write(frames, count, rate);
}

void audio_pace(uint64_t emulated_ns)
{
    if (sink && !finished)
        sink->pace(emulated_ns);
}

void finish_audio()
{
    if (sink && !finished) {
        finished = true;
        sink->finish();
    }
}

}  // namespace machine
