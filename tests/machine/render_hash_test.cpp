// The sound of whole renders, held as hashes of the WAV data: the card
// model may get faster, but what it renders stays byte for byte the same.
// Each case plays a shared test module through the whole pipeline (machine,
// GUS driver, player, file sink) for a few emulated seconds, from the song's
// start, so the cases stay clear of the pattern loops and jumps that player
// changes touch. The hashes cover the data chunk only, not the header.
//
// To regenerate a hash after a change that is meant to change the sound:
//   build/bench_wav_hashes --seconds=S [--channels=C] ../shared/modules/FILE
// prints the hash of the same render (a failing case prints it too).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/pipeline_render.h"

namespace {

namespace fs = std::filesystem;

struct HeldRender {
    const char* file;
    uint32_t seconds;
    uint8_t channels;  // 0: as the song has them; more: its tracks repeated
    const char* hash;
};

const HeldRender HELD_RENDERS[] = {
    {"fairli.mod", 8, 0, "4c678b83f07b3771"},     // 4 channels of 8-bit samples at 44100 Hz, most stored packed
    {"stereo.s3m", 8, 0, "63299fc6d8498b91"},     // to its end, with the driver stopped and the card closed
    {"TEMPO2.MTM", 8, 0, "b38c9a6f1774df98"},     // tempo changes: the timer reprogrammed as it plays
    {"mm2flash.s3m", 4, 0, "6f99cbb31775a673"},   // 16 channels: the card below 44100 Hz, resampled
    {"fairli.mod", 4, 32, "fed536c50a6d1f3e"},    // every voice of the card busy
};

void PrintTo(const HeldRender& held, std::ostream* out)
{
    *out << held.file << " for " << held.seconds << " s";
}

class RenderHash : public testing::TestWithParam<HeldRender> {};

TEST_P(RenderHash, StaysAsHeld)
{
    const HeldRender& held = GetParam();
    fs::path module = fs::path(PLINKAR_SHARED_MODULES) / held.file;
    if (!fs::exists(module))
        GTEST_SKIP() << "no shared test modules here";
    fs::path wav = fs::temp_directory_path() /
                   ("plinkar-render-hash-" + std::to_string(getpid()) + "-" + held.file + ".wav");
    pipeline::RenderedHash rendered =
        pipeline::render_and_hash({module.string(), wav.string(), held.seconds * 1000, held.channels});
    ASSERT_TRUE(rendered.result.loaded) << rendered.result.error;
    EXPECT_EQ(rendered.hash, held.hash) << "{\"" << held.file << "\", " << held.seconds << ", "
                                        << int(held.channels) << ", \"" << rendered.hash << "\"}";
    EXPECT_FALSE(fs::exists(wav));
}

INSTANTIATE_TEST_SUITE_P(SharedModules, RenderHash, testing::ValuesIn(HELD_RENDERS),
                         [](const testing::TestParamInfo<HeldRender>& info) {
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             name.append("_").append(std::to_string(info.param.seconds)).append("s");
                             if (info.param.channels != 0)
                                 name.append("_").append(std::to_string(info.param.channels)).append("ch");
                             return name;
                         });

}  // namespace
