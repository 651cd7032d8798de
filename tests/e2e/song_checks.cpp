#include "song_checks.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "program.h"

namespace e2e {

namespace {

// One tick lasts 2.5 s / tempo.
double tick_seconds(int tempo)
{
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
    std::vector<short> block(4096 * std::max(1, info.channels));
    double sum_of_squares = 0;
    long long count = 0;
    for (sf_count_t got; (got = sf_read_short(file, block.data(), sf_count_t(block.size()))) > 0;) {
        for (sf_count_t i = 0; i < got; ++i) {
            int value = block[size_t(i)];
            sound.peak = std::max(sound.peak, std::abs(value));
            sum_of_squares += double(value) * value;
        }
        count += got;
    }
    sound.rms = count > 0 ? std::sqrt(sum_of_squares / double(count)) : 0;
    sf_close(file);
    return sound;
}

}  // namespace e2e
