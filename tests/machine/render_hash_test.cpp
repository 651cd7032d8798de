// The sound of whole renders, held as hashes of the WAV data: the card
// model may get faster, but what it renders stays byte for byte the same.
// Each case plays a shared test module through the whole pipeline (machine,
// GUS driver, player, file sink) for a few emulated seconds, from the song's
// start, so the cases stay clear of the pattern loops and jumps that player
// changes touch. A file starts at the song's first tick, as a user's render
// does; one case keeps the upload before it, as the card's output has it.
// The hashes cover the data chunk only, not the header.
//
// To regenerate a hash after a change that is meant to change the sound:
//   build/bench_wav_hashes --seconds=S [--channels=C] [--keep-upload-silence] ../shared/modules/FILE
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
    bool keep_upload_silence = false;
};

const HeldRender HELD_RENDERS[] = {
    {"fairli.mod", 8, 0, "8a8348de36d43481"},     // 4 channels of 8-bit samples at 44100 Hz, most stored packed
    {"stereo.s3m", 8, 0, "08a58b378f3e1861"},     // to its end, with the driver stopped and the card closed
    {"TEMPO2.MTM", 8, 0, "af377b4c5992c5d8"},     // tempo changes: the timer reprogrammed as it plays
    {"mm2flash.s3m", 4, 0, "77e1bec2520e3f33"},   // 16 channels: the card below 44100 Hz, resampled
    {"fairli.mod", 4, 32, "190f0014009387ce"},    // every voice of the card busy
    {"fairli.mod", 8, 0, "4c678b83f07b3771", true},  // with the upload, as the card puts it out
};

void PrintTo(const HeldRender& held, std::ostream* out)
{
    *out << held.file << " for " << held.seconds << " s" << (held.keep_upload_silence ? " with the upload" : "");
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
        pipeline::render_and_hash({module.string(), wav.string(), held.seconds * 1000, held.channels,
                                   held.keep_upload_silence});
    ASSERT_TRUE(rendered.result.loaded) << rendered.result.error;
    EXPECT_EQ(rendered.hash, held.hash) << "{\"" << held.file << "\", " << held.seconds << ", "
                                        << int(held.channels) << ", \"" << rendered.hash << "\""
                                        << (held.keep_upload_silence ? ", true" : "") << "}";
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
                             if (info.param.keep_upload_silence)
                                 name.append("_with_upload");
                             return name;
                         });

}  // namespace
