// See recording_comparison.h.
#include "recording_comparison.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace recording {

namespace {

// Marks an envelope window that must not be compared. NaN spreads through arithmetic, so an
// interpolated value that touches such a window is left out as well, and it must be tested with
// std::isnan because it equals nothing, not even itself.
const double LEFT_OUT = std::numeric_limits<double>::quiet_NaN();

// Adds the two samples as doubles, since the sum of two 16-bit values can pass the 16-bit range.
// Opposite channels average to 0 here although the frame has sound, so exact silence is judged on
// the samples and not on this mean.
std::vector<double> mono(const Sound& sound)
{
    std::vector<double> frames(sound.frames());
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = (double(sound.samples[2 * i]) + double(sound.samples[2 * i + 1])) / 2;
    return frames;
}

bool digital_silence(const Sound& sound, size_t frame)
{
    return sound.samples[2 * frame] == 0 && sound.samples[2 * frame + 1] == 0;
}

// Reads a full block without checking the length: the caller must know that DOSBOX_BLOCK_FRAMES
// frames follow first_frame.
bool silent_block(const Sound& sound, size_t first_frame)
{
    for (size_t f = first_frame; f < first_frame + DOSBOX_BLOCK_FRAMES; ++f)
        if (!digital_silence(sound, f))
            return false;
    return true;
}

struct SoundSpan {
    size_t first = 0;  // first frame above the threshold
    size_t last = 0;   // last one
    bool any = false;
    // Both ends count, hence the + 1: first 13000 and last 57099 make 44100 frames, one second.
    // The figure assumes SAMPLE_RATE, whatever rate the Sound itself carries.
    double seconds() const { return any ? double(last - first + 1) / SAMPLE_RATE : 0; }
};

// Pauses between the first and the last loud frame belong to the span. A frame at exactly the
// threshold does not count as sound.
SoundSpan sound_span(const std::vector<double>& frames)
{
    SoundSpan span;
    for (size_t i = 0; i < frames.size(); ++i)
        if (std::fabs(frames[i]) > SOUND_THRESHOLD) {
            if (!span.any)
                span.first = i;
            span.any = true;
            span.last = i;
        }
    return span;
}

// RMS over the frames from first up to but not including end, cut to what exists. An empty range
// gives 0 instead of a division by zero.
double rms(const std::vector<double>& frames, size_t first, size_t end)
{
    end = std::min(end, frames.size());
    if (first >= end)
        return 0;
    double sum = 0;
    for (size_t i = first; i < end; ++i)
        sum += frames[i] * frames[i];
    return std::sqrt(sum / double(end - first));
}

// Whether the host render sounds throughout the moment of the song where
// the recording's run lies, the two aligned at their first sound: no
// block's worth of silence there, the capture's drift (under 1 %) and a
// window to either side allowed for.
bool host_sounds_there(const DroppedRun& run, const SoundSpan& dos_span, const std::vector<double>& host,
                       const SoundSpan& host_span)
{
    // A run before the first sound has no moment of the song to look up, and the unsigned
    // subtraction below would wrap.
    if (run.first_frame < dos_span.first)
        return false;
    size_t elapsed = run.first_frame - dos_span.first;
    // The margin grows with the distance from the start. A run 44100 frames after the first sound
    // gets 441 + 2205 = 2646 frames to either side.
    size_t margin = elapsed / 100 + WINDOW_FRAMES;
    size_t at = host_span.first + elapsed;
    size_t first = at > margin ? at - margin : 0;
    size_t end = at + run.blocks * DOSBOX_BLOCK_FRAMES + margin;
    // Where the host render is too short to cover the range, the run is not taken for a dropped
    // one.
    if (end > host.size())
        return false;
    // The tested blocks overlap, 256 frames apart, so a silence of 1279 frames or more holds one
    // of them whole wherever it begins; steps of a whole block could straddle it.
    for (size_t start = first; start + DOSBOX_BLOCK_FRAMES <= end; start += DOSBOX_BLOCK_FRAMES / 4)
        if (rms(host, start, start + DOSBOX_BLOCK_FRAMES) <= SOUND_THRESHOLD)
            return false;
    return true;
}

std::vector<DroppedRun> dropped_runs(const Sound& dos, const SoundSpan& dos_span, const std::vector<double>& host,
                                     const SoundSpan& host_span)
{
    std::vector<DroppedRun> runs;
    const size_t blocks = dos.frames() / DOSBOX_BLOCK_FRAMES;
    // Block 0 is passed over because the test below needs the frame before the block.
    for (size_t block = 1; block < blocks; ++block) {
        size_t first = block * DOSBOX_BLOCK_FRAMES;
        // Sound must stop exactly at the block boundary. A pause that began earlier already has a
        // silent frame there and is not a candidate.
        if (digital_silence(dos, first - 1) || !silent_block(dos, first))
            continue;
        size_t end_block = block + 1;
        while (end_block < blocks && silent_block(dos, end_block * DOSBOX_BLOCK_FRAMES))
            ++end_block;
        size_t end = end_block * DOSBOX_BLOCK_FRAMES;
        DroppedRun run{first, end_block - block};
        // A silence that reaches the end of the recording, or that ends inside the next block's
        // first frame, fails here: sound has to resume right on the boundary.
        if (end < dos.frames() && !digital_silence(dos, end) && host_sounds_there(run, dos_span, host, host_span))
            runs.push_back(run);
        // The loop's own ++block then skips end_block too, which loses nothing: that block has
        // just been found not silent, or lies past the last one.
        block = end_block;
    }
    return runs;
}

// Both ranges are half open, so a window that merely touches a run does not overlap it.
bool overlaps(size_t first, size_t end, const std::vector<DroppedRun>& runs)
{
    for (const DroppedRun& run : runs)
        if (first < run.first_frame + run.blocks * DOSBOX_BLOCK_FRAMES && run.first_frame < end)
            return true;
    return false;
}

// RMS of each 50 ms window from the first sound on; a window that holds a
// dropped block is left out.
std::vector<double> loudness_envelope(const std::vector<double>& frames, const SoundSpan& span,
                                      const std::vector<DroppedRun>& dropped)
{
    std::vector<double> envelope;
    // Windows are counted from the first sound, not from frame 0, so equal indexes in two
    // envelopes mean the same moment of the song. A partial window at the end is dropped.
    for (size_t start = span.first; start + WINDOW_FRAMES <= frames.size(); start += WINDOW_FRAMES)
        envelope.push_back(overlaps(start, start + WINDOW_FRAMES, dropped) ? LEFT_OUT
                                                                           : rms(frames, start, start + WINDOW_FRAMES));
    return envelope;
}

// Over the windows both envelopes have.
double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    // Windows pair up by index, and the tail of the longer envelope is ignored.
    std::vector<std::pair<double, double>> pairs;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (!std::isnan(a[i]) && !std::isnan(b[i]))
            pairs.emplace_back(a[i], b[i]);
    if (pairs.size() < 2)
        return 0;
    double mean_a = 0, mean_b = 0;
    for (auto [x, y] : pairs) {
        mean_a += x / double(pairs.size());
        mean_b += y / double(pairs.size());
    }
    double ab = 0, aa = 0, bb = 0;
    for (auto [x, y] : pairs) {
        ab += (x - mean_a) * (y - mean_b);
        aa += (x - mean_a) * (x - mean_a);
        bb += (y - mean_b) * (y - mean_b);
    }
    // A constant envelope has no variance, and the quotient would be 0 / 0; it counts as no
    // correlation.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The envelope stretched by a factor (linear interpolation; a window next
// to one left out is left out too).
std::vector<double> stretched(const std::vector<double>& envelope, double factor)
{
    std::vector<double> out;
    // The interpolation reads window i + 1, hence the bound. An envelope of fewer than two windows
    // gives an empty result, which correlation() turns into 0.
    for (double at = 0; at + 1 < double(envelope.size()); at += factor) {
        size_t i = size_t(at);
        double fraction = at - double(i);
        out.push_back(envelope[i] * (1 - fraction) + envelope[i + 1] * fraction);
    }
    return out;
}

// A recording through SDL's disk audio runs a few tenths of a percent slow,
// more so on a busy machine (DOSBox's mixer stretches what it has when the
// disk writer asks early), which over half a minute moves the beats by more
// than a window; DOSBox's own recorder keeps the emulated PC's time. The
// best correlation over such stretches of the recording, 1 included.
double best_correlation_over_capture_drift(const std::vector<double>& dos, const std::vector<double>& host)
{
    // A factor above 1 shortens a recording that ran slow: at 1.008, output window 125 is taken
    // from around recorded window 126.
    constexpr double FASTEST = 0.997, SLOWEST = 1.008, STEP = 0.0005;
    // No correlation lies below -1, so the first factor tried replaces it.
    double best = -1;
    for (double factor = FASTEST; factor <= SLOWEST; factor += STEP)
        best = std::max(best, correlation(stretched(dos, factor), host));
    return best;
}

}  // namespace

// Brings any channel count to stereo by taking the first channel as left and the last as right; a
// mono file gets the same sample on both sides.
Sound read_wav(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    Sound sound;
    sound.sample_rate = info.samplerate;
    std::vector<int16_t> interleaved(size_t(info.frames) * size_t(info.channels));
    // sf_read_short counts single samples, not frames. The buffer starts zeroed, so a short read
    // leaves silence at the end.
    sf_read_short(file, interleaved.data(), sf_count_t(interleaved.size()));
    sf_close(file);
    sound.samples.resize(size_t(info.frames) * 2);
    for (size_t i = 0; i < size_t(info.frames); ++i) {
        sound.samples[2 * i] = interleaved[i * size_t(info.channels)];
        sound.samples[2 * i + 1] = interleaved[i * size_t(info.channels) + size_t(info.channels - 1)];
    }
    return sound;
}

void write_wav(const std::string& path, const Sound& sound)
{
    // Unlike for reading, libsndfile needs rate, channels and format filled in before it opens a
    // file for writing.
    SF_INFO info{};
    info.samplerate = sound.sample_rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return;
    sf_write_short(file, sound.samples.data(), sf_count_t(sound.samples.size()));
    sf_close(file);
}

// The dropped runs have to be known before the recording's envelope is built. When failure is set
// the function returns early, with the correlations still 0 but the figures found so far filled
// in.
Comparison compare(const Sound& dos, const Sound& host)
{
    Comparison result;
    std::vector<double> dos_frames = mono(dos);
    std::vector<double> host_frames = mono(host);
    SoundSpan dos_span = sound_span(dos_frames);
    SoundSpan host_span = sound_span(host_frames);
    result.dos_seconds = dos_span.seconds();
    result.host_seconds = host_span.seconds();
    if (!dos_span.any || !host_span.any) {
        // With both silent, the DOSBox recording is the one named.
        result.failure = dos_span.any ? "the host render is silent" : "the DOSBox recording is silent";
        return result;
    }

    result.dropped = dropped_runs(dos, dos_span, host_frames, host_span);
    for (const DroppedRun& run : result.dropped)
        result.dropped_blocks += run.blocks;
    // The product is cut to a whole number: 20 s allow 10 blocks, 19.9 s only 9. Sound shorter
    // than two seconds may still lose one.
    result.dropped_blocks_max = std::max<size_t>(1, size_t(result.dos_seconds * DROPPED_BLOCKS_PER_SECOND_MAX));
    if (result.dropped_blocks > result.dropped_blocks_max) {
        std::ostringstream why;
        why << "DOSBox dropped " << result.dropped_blocks << " blocks of " << DOSBOX_BLOCK_FRAMES
            << " frames from its recording of " << result.dos_seconds << " s of sound (at most "
            << result.dropped_blocks_max << " are left out): the host was too busy for the recording to be judged";
        result.failure = why.str();
        return result;
    }

    std::vector<double> dos_envelope = loudness_envelope(dos_frames, dos_span, result.dropped);
    std::vector<double> host_envelope = loudness_envelope(host_frames, host_span, {});
    result.windows = std::min(dos_envelope.size(), host_envelope.size());
    // Counts only within the windows compared; those left out in a longer tail do not matter.
    result.windows_left_out = size_t(
        std::count_if(dos_envelope.begin(), dos_envelope.begin() + std::ptrdiff_t(result.windows),
                      [](double rms) { return std::isnan(rms); }));
    result.correlation = correlation(dos_envelope, host_envelope);
    result.correlation_drift_allowed = best_correlation_over_capture_drift(dos_envelope, host_envelope);
    return result;
}

// With empty run lists no window becomes NaN, and a dropped block drags its window down instead:
// 1024 silent frames of 2205 leave about 73 % of an even tone's RMS.
double correlation_with_dropped_blocks_kept(const Sound& dos, const Sound& host)
{
    std::vector<double> dos_frames = mono(dos);
    std::vector<double> host_frames = mono(host);
    return best_correlation_over_capture_drift(loudness_envelope(dos_frames, sound_span(dos_frames), {}),
                                               loudness_envelope(host_frames, sound_span(host_frames), {}));
}

}  // namespace recording
