/*
 * Measures songs and rendered files so that tests can compare the two. One path runs the trace
 * program on a module and adds up the length of its ticks; the others read a sound file back,
 * through libsndfile for levels and onsets or byte by byte for the WAV headers. The functions
 * share no state, and a file that cannot be opened gives a default or empty result instead of an
 * error.
 */
#include "song_checks.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cmath>
#include <sstream>
#include <vector>

#include "program.h"

namespace e2e {

namespace {

// One tick lasts 2.5 s / tempo.
double tick_seconds(int tempo)
{
    // 125 bpm gives 0.02 s; a tempo of 0 or less counts as 1, which avoids dividing by zero.
    return tempo > 0 ? 2.5 / tempo : 2.5;
}

}  // namespace

TracedSong trace_song(const std::string& file, long tick_limit)
{
    TracedSong song;
    run::Options options;
    options.arguments = {file, std::to_string(tick_limit)};
    options.timeout_ms = 300000;
    std::istringstream lines(run::run_program(build_path("plinkar-trace"), options).out);
    bool first = true;
    for (std::string text; std::getline(lines, text);) {
        if (first) {
            song.info_line = text;
            song.loaded = text.find("\tok\t") != std::string::npos;
            first = false;
            continue;
        }
        // The end line marks a song as finished only if the first line reported it loaded.
        if (text == "end\tfinished") {
            song.finished = song.loaded;
            continue;
        }
        // tick, tick in row, position, row, speed, tempo, voices...
        std::istringstream fields(text);
        long tick = 0;
        int row_tick = 0, position = 0, row = 0, speed = 0, tempo = 0;
        if (fields >> tick >> row_tick >> position >> row >> speed >> tempo) {
            song.ticks = tick;
            // Summed tick by tick, each at the tempo on its own line, so tempo changes within a
            // song count. Lines without six leading numbers add nothing.
            song.seconds += tick_seconds(tempo);
        }
    }
    return song;
}

Sound read_sound(const std::string& path)
{
    Sound sound;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return sound;
    sound.readable = true;
    sound.channels = info.channels;
    sound.rate = info.samplerate;
    sound.seconds = info.samplerate > 0 ? double(info.frames) / info.samplerate : 0;
    // A whole number of frames, as sf_read_short needs a count divisible by the channels.
    std::vector<short> block(4096 * std::max(1, info.channels));
    double sum_of_squares = 0;
    long long count = 0;
    // Counted in samples across all channels, not frames: in stereo at 44100 Hz, sample 88200 lies
    // at 1 s. If it stays -1, the whole file counts as silent start.
    long long first_sound = -1;
    for (sf_count_t got; (got = sf_read_short(file, block.data(), sf_count_t(block.size()))) > 0;) {
        for (sf_count_t i = 0; i < got; ++i) {
            int value = block[size_t(i)];
            if (value != 0 && first_sound < 0)
                first_sound = count + i;
            sound.peak = std::max(sound.peak, std::abs(value));
            sum_of_squares += double(value) * value;
        }
        count += got;
    }
    sound.rms = count > 0 ? std::sqrt(sum_of_squares / double(count)) : 0;
    if (info.samplerate > 0 && info.channels > 0)
        sound.silent_start = double(first_sound < 0 ? count : first_sound) / info.channels / info.samplerate;
    sf_close(file);
    return sound;
}

std::vector<long> first_sound_frames(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    // A channel that stays silent keeps -1.
    std::vector<long> first(size_t(std::max(1, info.channels)), -1);
    std::vector<short> frame(first.size());
    for (long at = 0; sf_readf_short(file, frame.data(), 1) == 1; ++at)
        for (size_t c = 0; c < first.size(); ++c)
            if (frame[c] != 0 && first[c] < 0)
                first[c] = at;
    sf_close(file);
    return first;
}

WavLayout inspect_wav(const std::string& path)
{
    WavLayout layout;
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Neither reader checks bounds; callers must make sure the bytes exist.
    auto u16 = [&](size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at) | uint32_t(u16(at + 2)) << 16); };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return layout;
    layout.riff = true;
    bool riff_size_matches = u32(4) == bytes.size() - 8;
    bool data_size_matches = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        std::string name(reinterpret_cast<const char*>(&bytes[at]), 4);
        uint32_t size = u32(at + 4);
        layout.chunks.push_back(name);
        // 24 bytes are the 8 of the chunk header and the 16 of fields read here.
        if (name == "fmt " && at + 24 <= bytes.size()) {
            layout.format = u16(at + 8);
            layout.channels = u16(at + 10);
            layout.rate = u32(at + 12);
            layout.bits = u16(at + 22);
        }
        if (name == "data") {
            layout.data_bytes = size;
            // The data must end exactly where the file does: at offset 36 with 1000 bytes, the
            // file has 1044. Anything after it counts as a mismatch.
            data_size_matches = at + 8 + uint64_t(size) == bytes.size();
        }
        // Chunks are padded to even length, so a size of 5 advances 14 bytes. The 64-bit sum keeps
        // a huge size from wrapping round.
        at += 8 + uint64_t(size) + (size & 1);
    }
    layout.sizes_match = riff_size_matches && data_size_matches;
    return layout;
}

}  // namespace e2e
