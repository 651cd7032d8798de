// The card's line output on its way to the sink.
#include "machine/pc.h"

namespace machine {
namespace {

// Pacing is asked for at most once per this much emulated time: the
// devices take many small steps while the system pokes ports.
constexpr uint64_t PACE_INTERVAL_NS = 1000000;

std::unique_ptr<AudioSink> sink;
bool finished = false;
uint64_t last_paced_ns = 0;

}  // namespace

void set_audio_sink(std::unique_ptr<AudioSink> new_sink)
{
    render_waiting_frames();  // they belong to the sink they were due for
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
    if (!sink || finished)
        return;
    if (emulated_ns >= last_paced_ns && emulated_ns - last_paced_ns < PACE_INTERVAL_NS)
        return;
    last_paced_ns = emulated_ns;  // a new machine starts again from 0
    sink->pace(emulated_ns);
}

void hold_audio(bool held)
{
    if (sink && !finished)
        sink->hold(held);
}

void flush_audio()
{
    if (sink && !finished)
        render_waiting_frames();
}

void finish_audio()
{
    if (sink && !finished) {
        render_waiting_frames();
        finished = true;
        sink->finish();
    }
}

}  // namespace machine
