// What the end-to-end tests measure: a song's length as the player runs it
// (from build/plinkar-trace) and the sound a run wrote to a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct TracedSong {
    bool loaded = false;
    bool finished = false;  // ended by itself before the tick limit, without starting over
    long ticks = 0;
    double seconds = 0;     // sum over ticks of the tick time at that tick's tempo
    std::string info_line;
};

// Runs the player over the file without sound, for at most tick_limit ticks.
TracedSong trace_song(const std::string& file, long tick_limit);

struct Sound {
    bool readable = false;
    double seconds = 0;
    int channels = 0;
    int rate = 0;
    int peak = 0;      // largest absolute 16-bit value
    double rms = 0;    // over the whole file, in 16-bit units
    double silent_start = 0;  // seconds before the first sample that is not 0
};

Sound read_sound(const std::string& path);

// For each channel of a sound file, the frame of its first sample that is
// not 0, or -1 when the channel stays silent (empty for an unreadable file).
std::vector<long> first_sound_frames(const std::string& path);

// A WAV file as its bytes lay it out.
struct WavLayout {
    bool riff = false;      // "RIFF" ... "WAVE"
    std::vector<std::string> chunks;  // the chunk names in order
    uint16_t format = 0;    // of the "fmt " chunk: 1 is PCM
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    uint64_t data_bytes = 0;  // as the "data" chunk says
    // The RIFF size and the data size describe the file's length exactly.
    bool sizes_match = false;
};

WavLayout inspect_wav(const std::string& path);

}  // namespace e2e
