#include "tools/demo/sample_synth.h"

#include <algorithm>
#include <cmath>

namespace demo {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DRUM_RATE = 2 * REFERENCE_RATE;
constexpr float PEAK = 0.9f;

// A fixed noise source, so every build writes the same bytes.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    float next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return float(state_) / 2147483648.0f - 1.0f;
    }

private:
    uint32_t state_;
};

size_t frames_for(double seconds, double rate)
{
    // Even counts: the MOD format stores lengths in 16-bit words.
    return size_t(seconds * rate / 2) * 2;
}

void normalise(std::vector<float>& frames)
{
    float peak = 0;
    for (float f : frames)
        peak = std::max(peak, std::fabs(f));
    if (peak > 0)
        for (float& f : frames)
            f *= PEAK / peak;
}

// A one-shot sample starts on two silent frames (a player that repeats the
// first word after the end then repeats silence) and fades out at its end.
void finish_one_shot(std::vector<float>& frames)
{
    normalise(frames);
    const size_t fade = std::min<size_t>(64, frames.size());
    for (size_t i = 0; i < fade; ++i)
        frames[frames.size() - 1 - i] *= float(i) / float(fade);
    for (size_t i = 0; i < 2 && i < frames.size(); ++i)
        frames[i] = 0;
}

// One period of a band-limited wave with the given harmonic amplitudes, at
// `phase` 0..1.
double harmonics_at(const std::vector<double>& amplitude, double phase)
{
    double sum = 0;
    for (size_t h = 1; h <= amplitude.size(); ++h)
        sum += amplitude[h - 1] * std::sin(2 * PI * double(h) * phase);
    return sum;
}

Sample named(const char* name, uint8_t volume)
{
    Sample s;
    s.name = name;
    s.volume = volume;
    return s;
}

}  // namespace

int8_t to_signed8(float frame)
{
    return int8_t(std::clamp(std::lround(frame * 127.0f), -128L, 127L));
}

int16_t to_signed16(float frame)
{
    return int16_t(std::clamp(std::lround(frame * 32767.0f), -32768L, 32767L));
}

Sample make_kick()
{
    // A sine that sweeps from 180 Hz down to 45 Hz, with a short noise click.
    Sample s = named("kick", 64);
    s.frames.resize(frames_for(0.32, DRUM_RATE));
    Noise noise(0x4b1c);
    double phase = 0;
    for (size_t i = 0; i < s.frames.size(); ++i) {
        const double t = double(i) / DRUM_RATE;
        const double frequency = 45 + 135 * std::exp(-t / 0.04);
        phase += frequency / DRUM_RATE;
        const double body = std::sin(2 * PI * phase) * std::exp(-t / 0.12);
        const double click = 0.3 * noise.next() * std::exp(-t / 0.002);
        s.frames[i] = float(body + click);
    }
    finish_one_shot(s.frames);
    return s;
}

Sample make_snare()
{
    // A 185 Hz body under brightened noise that rings a little longer.
    Sample s = named("snare", 56);
    s.frames.resize(frames_for(0.22, DRUM_RATE));
    Noise noise(0x5a4e);
    float previous = 0;
    for (size_t i = 0; i < s.frames.size(); ++i) {
        const double t = double(i) / DRUM_RATE;
        const float white = noise.next();
        const float bright = white - 0.5f * previous;
        previous = white;
        const double body = 0.5 * std::sin(2 * PI * 185 * t) * std::exp(-t / 0.05);
        s.frames[i] = float(body + 0.7 * bright * std::exp(-t / 0.07));
    }
    finish_one_shot(s.frames);
    return s;
}

Sample make_hihat()
{
    // Noise through two first differences keeps only its top; the songs
    // shorten it with a note cut for a closed hat.
    Sample s = named("hihat", 40);
    s.frames.resize(frames_for(0.25, DRUM_RATE));
    Noise noise(0x4a7);
    float x1 = 0, d1 = 0;
    for (size_t i = 0; i < s.frames.size(); ++i) {
        const double t = double(i) / DRUM_RATE;
        const float x = noise.next();
        const float d = x - x1;
        const float dd = d - d1;
        x1 = x;
        d1 = d;
        s.frames[i] = float(dd * std::exp(-t / 0.06));
    }
    finish_one_shot(s.frames);
    return s;
}

Sample make_plucked_bass()
{
    // A plucked string: a delay line of one period, refilled through a
    // gentle low-pass centred on the period so the pitch stays true.
    constexpr size_t CYCLE = 64;
    Sample s = named("plucked bass", 60);
    s.frames.resize(frames_for(0.9, REFERENCE_RATE));
    Noise noise(0xba55);
    for (size_t i = 0; i < CYCLE + 1; ++i) {
        const double saw = 1.0 - 2.0 * double(i % CYCLE) / CYCLE;
        s.frames[i] = float(0.7 * saw + 0.3 * noise.next());
    }
    for (size_t i = CYCLE + 1; i < s.frames.size(); ++i) {
        const float centre = s.frames[i - CYCLE];
        const float before = s.frames[i - CYCLE - 1];
        const float after = s.frames[i - CYCLE + 1];
        s.frames[i] = 0.997f * (0.5f * centre + 0.25f * (before + after));
    }
    // The first period is raw excitation: soften its onset a little.
    for (size_t i = 0; i < CYCLE; ++i)
        s.frames[i] *= float(i) / CYCLE;
    finish_one_shot(s.frames);
    return s;
}

Sample make_lead()
{
    // A 25% pulse whose upper harmonics fade during the attack; the last
    // four periods are identical and form the loop.
    constexpr size_t CYCLE = 32;
    constexpr size_t ATTACK_CYCLES = 24;
    constexpr size_t LOOP_CYCLES = 4;
    constexpr size_t HARMONICS = 9;  // well below the 16 a 32-frame period holds
    Sample s = named("lead", 44);
    s.frames.resize((ATTACK_CYCLES + LOOP_CYCLES) * CYCLE);
    for (size_t c = 0; c < ATTACK_CYCLES + LOOP_CYCLES; ++c) {
        const double progress = std::min(1.0, double(c) / ATTACK_CYCLES);
        const double brightness = 0.95 - 0.25 * progress;
        std::vector<double> amplitude(HARMONICS);
        for (size_t h = 1; h <= HARMONICS; ++h)
            amplitude[h - 1] = std::sin(PI * double(h) * 0.25) / double(h) * std::pow(brightness, double(h - 1));
        const double envelope = std::min(1.0, double(c + 1) / 2);
        for (size_t i = 0; i < CYCLE; ++i)
            s.frames[c * CYCLE + i] = float(envelope * harmonics_at(amplitude, double(i) / CYCLE));
    }
    s.loop_start = ATTACK_CYCLES * CYCLE;
    s.loop_end = s.frames.size();
    normalise(s.frames);
    return s;
}

Sample make_chord_pulse()
{
    // A soft square that decays to a quiet sustain; the arpeggios of the
    // MOD's chord channel play it.
    constexpr size_t CYCLE = 32;
    constexpr size_t DECAY_CYCLES = 40;
    constexpr size_t LOOP_CYCLES = 2;
    constexpr double SUSTAIN = 0.35;
    Sample s = named("chord pulse", 34);
    s.frames.resize((DECAY_CYCLES + LOOP_CYCLES) * CYCLE);
    const std::vector<double> square = {1, 0, 1.0 / 3, 0, 1.0 / 5, 0, 1.0 / 7};
    for (size_t i = 0; i < s.frames.size(); ++i) {
        const size_t c = std::min(i / CYCLE, DECAY_CYCLES);
        const double level = SUSTAIN + (1 - SUSTAIN) * std::exp(-double(c) / 10.0);
        s.frames[i] = float(level * harmonics_at(square, double(i % CYCLE) / CYCLE));
    }
    s.loop_start = DECAY_CYCLES * CYCLE;
    s.loop_end = s.frames.size();
    normalise(s.frames);
    return s;
}

Sample make_pad(uint16_t middle_c_rate, bool sixteen_bit)
{
    // Three saws of 63, 64 and 65 periods per 4096 frames: detuned, yet the
    // sum repeats exactly every 4096 frames, so that span loops seamlessly
    // behind an attack of the same length.
    constexpr size_t LOOP = 4096;
    constexpr size_t HARMONICS = 12;
    constexpr double CYCLES[] = {63, 64, 65};
    Sample s = named("pad", 40);
    s.middle_c_rate = middle_c_rate;
    s.sixteen_bit = sixteen_bit;
    s.frames.resize(2 * LOOP);
    for (size_t i = 0; i < s.frames.size(); ++i) {
        double sum = 0;
        for (double cycles : CYCLES) {
            const double phase = std::fmod(double(i) * cycles / LOOP, 1.0);
            for (size_t h = 1; h <= HARMONICS; ++h)
                sum += std::sin(2 * PI * double(h) * phase) / double(h) * std::exp(-double(h) / 5.0);
        }
        const double envelope = std::min(1.0, double(i) / LOOP);
        s.frames[i] = float(envelope * sum);
    }
    s.loop_start = LOOP;
    s.loop_end = 2 * LOOP;
    normalise(s.frames);
    return s;
}

}  // namespace demo
