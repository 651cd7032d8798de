// Inputs the fuzz targets (fuzz/) found, each cut down to a small module
// built here, with the clean result they must give: loaded from memory as
// the targets load them, then played tick by tick.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/error_texts.h"
#include "dos/host/memory_file.h"
#include "driver/driver.h"
#include "module/loader.h"
#include "player/player.h"
#include "support/module_builders.h"
#include "support/player_start.h"
#include "support/recording_driver.h"

namespace {

using builders::Bytes;

struct ModuleDeleter {
    void operator()(Module* m) const { free_module(m); }
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

ModulePtr load_from_memory(const Bytes& bytes)
{
    builders::register_module_loaders();
    recording::use();
    DosFile* file = host_open_memory_file(bytes.data(), bytes.size());
    Module* module = load_module_from_file(file);
    dos_close(file);
    return ModulePtr(module);
}

// Voice 0's volume after each of the first `ticks` ticks.
std::vector<int> voice0_volumes(Module* module, int ticks)
{
    voice_count = module->channel_count;
    start_player(module);
    std::vector<int> volumes;
    for (int t = 0; t < ticks; ++t) {
        player_tick();
        volumes.push_back(voice_slots[0].volume);
    }
    return volumes;
}

// ---------------------------------------------------------------- sample volume above 64

// A sample header may hold any volume byte. Every format's loader took it as
// it stood and the player handed it to the voices (130, 80, 255 were found),
// where 0..64 is the range; a slide then started from a value no effect can
// produce. The player now takes such a sample at 64: it plays exactly as the
// same module with a sample volume of 64.
struct LoudSampleCase {
    const char* format;
    Bytes (*build)(uint8_t sample_volume);
    uint8_t found_volume;
};

void PrintTo(const LoudSampleCase& c, std::ostream* os)
{
    *os << c.format;
}

// A note with the sample and a slide down by 1 on the ticks after the first.
Bytes mod_with_sample_volume(uint8_t volume)
{
    builders::ModDescription mod;
    mod.samples.push_back({"loud", std::nullopt, 0, volume, 0, 0, builders::ramp(64)});
    mod.set(0, 0, 0, {428, 1, 0x0A, 0x01});
    return builders::build_mod(mod);
}

Bytes mtm_with_sample_volume(uint8_t volume)
{
    builders::MtmDescription mtm;
    mtm.samples.push_back({"loud", std::nullopt, 0, 0, 0, volume, 0, builders::ramp(64)});
    builders::MtmTrack track{};
    track[0] = {25, 1, 0x0A, 0x01};
    mtm.tracks.push_back(track);
    mtm.patterns.push_back({1, 0, 0, 0});
    return builders::build_mtm(mtm);
}

Bytes s3m_with_sample_volume(uint8_t volume)
{
    builders::S3mDescription s3m;
    builders::S3mInstrument loud;
    loud.name = "loud";
    loud.volume = volume;
    loud.data = builders::ramp(64);
    s3m.instruments.push_back(loud);
    builders::S3mEntry entry;
    entry.note_instrument = {{0x40, 1}};
    entry.command_info = {{4, 0x01}};  // D01
    s3m.patterns[0].entries.push_back(entry);
    return builders::build_s3m(s3m);
}

class LoudSample : public testing::TestWithParam<LoudSampleCase> {};

TEST_P(LoudSample, PlaysAsASampleAtFullVolume)
{
    const LoudSampleCase& c = GetParam();
    ModulePtr full = load_from_memory(c.build(64));
    ASSERT_NE(full, nullptr) << last_error;
    const std::vector<int> expected = voice0_volumes(full.get(), 3);
    ASSERT_GT(expected[0], expected[2]);  // the slide acts (S3M's from the first tick on)

    for (uint8_t volume : {uint8_t(65), c.found_volume}) {
        SCOPED_TRACE(testing::Message() << "sample volume " << int(volume));
        ModulePtr loud = load_from_memory(c.build(volume));
        ASSERT_NE(loud, nullptr) << last_error;
        EXPECT_EQ(voice0_volumes(loud.get(), 3), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(FuzzFindings, LoudSample,
                         testing::Values(LoudSampleCase{"MOD", mod_with_sample_volume, 130},
                                         LoudSampleCase{"MTM", mtm_with_sample_volume, 80},
                                         LoudSampleCase{"S3M", s3m_with_sample_volume, 255}),
                         [](const testing::TestParamInfo<LoudSampleCase>& info) { return info.param.format; });

}  // namespace
