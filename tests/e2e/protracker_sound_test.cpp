// How Protracker's sample swap sounds in a render: a sample number without a
// note lets the playing loop finish, then the new sample's loop plays on at
// the new volume, and a sample without a loop plays once from its start and
// falls silent. On a channel that has played no note it starts nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "program.h"
#include "song_checks.h"
#include "support/module_builders.h"

namespace {

constexpr double ROW_SECONDS = 0.12;  // speed 6 at 125 bpm
// The same row as the card's timer makes it: six ticks of three interrupts
// of 83 counts of 80 us.
constexpr double CARD_ROW_SECONDS = 6 * 3 * 83 * 80e-6;

// The left channel of a 16-bit stereo WAV file.
std::vector<int16_t> left_channel(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> left;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            for (size_t i = at + 8; i + 4 <= at + 8 + size && i + 4 <= bytes.size(); i += 4) {
                int16_t value = 0;
                std::memcpy(&value, &bytes[i], 2);
                left.push_back(value);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return left;
}

// The RMS of the middle half of a row, counted from the first sound.
double row_level(const std::vector<int16_t>& sound, size_t origin, int row, int rate)
{
    const size_t from = origin + size_t((row + 0.25) * ROW_SECONDS * rate);
    const size_t to = origin + size_t((row + 0.75) * ROW_SECONDS * rate);
    double sum = 0;
    for (size_t i = from; i < to && i < sound.size(); ++i)
        sum += double(sound[i]) * sound[i];
    return std::sqrt(sum / double(to - from));
}

// Sign changes in the middle half of a row.
int row_crossings(const std::vector<int16_t>& sound, size_t origin, int row, int rate)
{
    const size_t from = origin + size_t((row + 0.25) * ROW_SECONDS * rate);
    const size_t to = origin + size_t((row + 0.75) * ROW_SECONDS * rate);
    int crossings = 0;
    for (size_t i = from + 1; i < to && i < sound.size(); ++i)
        crossings += (sound[i - 1] < 0) != (sound[i] < 0);
    return crossings;
}

builders::Bytes square_wave()
{
    builders::Bytes square;
    for (int i = 0; i < 64; ++i)
        square.push_back(uint8_t(i % 32 < 16 ? 0x60 : 0xA0));
    return square;
}

// Renders the song and returns its left channel; rate is the render's. Each
// song has a folder of its own, as ctest runs the tests side by side.
std::vector<int16_t> render_left(const builders::ModDescription& mod, const std::string& name, int& rate)
{
    const std::string folder = e2e::scratch_directory("protracker_sound_" + name);
    const builders::Bytes bytes = builders::build_mod(mod);
    const std::string song = folder + "/" + name + ".mod";
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string wav = folder + "/" + name + ".wav";
    run::Result result = e2e::run_plinkar({"--ems=none", "--output=" + wav, song}, {}, 60000);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const e2e::Sound sound = e2e::read_sound(wav);
    EXPECT_EQ(sound.channels, 2);
    rate = sound.rate;
    return left_channel(wav);
}

TEST(ProtrackerSound, ALoneSampleNumberTakesOverAtTheLoopEnd)
{
    builders::ModDescription mod;
    mod.title = "swap";
    mod.samples.push_back({"loud loop", std::nullopt, 0, 64, 0, 32, square_wave()});
    builders::Bytes fast_square;  // twice the pitch
    for (int i = 0; i < 64; ++i)
        fast_square.push_back(uint8_t(i % 16 < 8 ? 0x60 : 0xA0));
    mod.samples.push_back({"quiet loop", std::nullopt, 0, 32, 0, 32, fast_square});
    mod.samples.push_back({"once", std::nullopt, 0, 64, 0, 0, builders::ramp(4000, 0x10, 1)});
    mod.set(0, 0, 0, {428, 1, 0, 0});
    mod.set(0, 8, 0, {0, 2, 0, 0});
    mod.set(0, 16, 0, {0, 3, 0, 0});
    mod.set(0, 24, 0, {0, 0, 0x0D, 0});
    int rate = 0;
    const std::vector<int16_t> left = render_left(mod, "swap", rate);
    size_t origin = 0;
    while (origin < left.size() && left[origin] == 0)
        ++origin;
    ASSERT_LT(origin, left.size());

    const double loud = row_level(left, origin, 4, rate);
    ASSERT_GT(loud, 1000);
    EXPECT_NEAR(row_level(left, origin, 12, rate) / loud, 0.5, 0.05) << "the quiet loop at volume 32";
    const int before = row_crossings(left, origin, 4, rate);
    EXPECT_NEAR(double(row_crossings(left, origin, 12, rate)) / before, 2.0, 0.1) << "the new sample's wave";
    // The one-shot sample lasts 4000 frames at 8363 Hz, just under 4 rows.
    EXPECT_GT(row_level(left, origin, 18, rate), loud / 10) << "no loop: the one-shot sample once";
    EXPECT_LT(row_level(left, origin, 21, rate), loud / 100) << "then silence";
}

TEST(ProtrackerSound, ALoneSampleNumberOnAChannelThatHasNotPlayedIsSilent)
{
    builders::ModDescription mod;
    mod.title = "fresh";
    mod.samples.push_back({"loud loop", std::nullopt, 0, 64, 0, 32, square_wave()});
    mod.set(0, 0, 0, {0, 1, 0, 0});
    mod.set(0, 4, 0, {428, 0, 0, 0});
    mod.set(0, 8, 0, {0, 0, 0x0D, 0});
    int rate = 0;
    const std::vector<int16_t> left = render_left(mod, "fresh", rate);
    size_t first_sound = 0;
    while (first_sound < left.size() && left[first_sound] == 0)
        ++first_sound;
    ASSERT_LT(first_sound, left.size()) << "the note at row 4 sounds";
    // The render starts at the song's first tick.
    EXPECT_GE(double(first_sound) / rate, 4 * CARD_ROW_SECONDS) << "nothing before the note";
    EXPECT_GT(row_level(left, first_sound, 1, rate), 1000) << "the note takes the sample";
}

}  // namespace
