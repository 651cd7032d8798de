// A DOSBox recording of the DOS edition against the host edition's render of
// the same module: how long each sounds, and how well their loudness
// envelopes agree. Recorded through SDL's disk audio on a busy host, DOSBox's
// mixer sometimes has no block ready when the recorder asks, and the block is
// recorded as exact digital silence: such dropped blocks are found, counted
// and left out of the measure, and a recording with too many of them is not
// judged at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace recording {

constexpr int SAMPLE_RATE = 44100;
// The block DOSBox's mixer hands its recorder (the runner's blocksize).
constexpr size_t DOSBOX_BLOCK_FRAMES = 1024;
constexpr size_t WINDOW_FRAMES = SAMPLE_RATE / 20;  // 50 ms
constexpr int SOUND_THRESHOLD = 64;                 // of 32767: above DOSBox's idle noise
// At most one dropped block per two seconds of sound: each leaves out at
// most two of the forty 50 ms windows those two seconds hold, so at least
// 95 % of the envelope is compared. Loads of 10 to 17 on a 15-core machine
// gave 0 to 3 in 15 seconds; more than the bound means a host so busy that
// DOSBox's timing itself is not to be trusted.
constexpr double DROPPED_BLOCKS_PER_SECOND_MAX = 0.5;

// 16-bit stereo frames, interleaved.
struct Sound {
    std::vector<int16_t> samples;
    int sample_rate = 0;
    size_t frames() const { return samples.size() / 2; }
};

Sound read_wav(const std::string& path);  // empty when unreadable
void write_wav(const std::string& path, const Sound& sound);

// A run of exact silence that DOSBox's mixer left: it starts on a block
// boundary of the recording, lasts whole blocks, has sound right before and
// after it, and the host render has sound at that moment of the song.
struct DroppedRun {
    size_t first_frame;
    size_t blocks;
};

struct Comparison {
    double dos_seconds = 0;   // from the first sound to the last
    double host_seconds = 0;
    std::vector<DroppedRun> dropped;
    size_t dropped_blocks = 0;
    size_t dropped_blocks_max = 0;
    size_t windows = 0;           // of the envelope compared
    size_t windows_left_out = 0;  // for dropped blocks
    double correlation = 0;        // of the loudness envelopes, as recorded
    double correlation_drift_allowed = 0;  // best over the recording's drift
    std::string failure;  // why the recording cannot be judged; empty when it can
};

// Envelopes are RMS over 50 ms windows from each recording's first sound on.
Comparison compare(const Sound& dos, const Sound& host);

// The drift-allowed correlation with nothing left out, for comparison.
double correlation_with_dropped_blocks_kept(const Sound& dos, const Sound& host);

}  // namespace recording
