// Real module files: the Debian game packages' MODs and S3M through
// plinkar-info, the shared test modules (which must load) and the damaged
// ones (which may fail, but only with an error text), in-process.
#include "loading_fixture.h"
#include "support/real_modules.h"
#include "support/run_program.h"

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

TEST(RealModules, DebianGameModulesLoadWithPlinkarInfo)
{
    const std::string info = std::string(PLINKAR_BUILD_DIR) + "/plinkar-info";
    if (!fs::exists(info))
        GTEST_SKIP() << "plinkar-info is not built";
    const std::vector<std::string> modules = real_modules::debian_game_modules();
    if (modules.empty())
        GTEST_SKIP() << "tecnoballz-data and pingus-data cannot be fetched";
    ASSERT_GE(modules.size(), 16u) << "15 MODs and one S3M expected";
    run::Options options;
    options.arguments = modules;
    const run::Result result = run::run_program(info, options);
    // tecnoballz-data also carries an XM file named .mod, which is no MOD.
    size_t lines = 0, s3m = 0, foreign = 0;
    std::istringstream output(result.out);
    for (std::string line; std::getline(output, line); ++lines) {
        ASSERT_LT(lines, modules.size());
        const builders::Bytes file = builders::read_file(modules[lines]);
        const bool xm = file.size() >= 17 && std::string(file.begin(), file.begin() + 17) == "Extended Module: ";
        EXPECT_EQ(line.rfind(modules[lines] + "\t", 0), 0u) << line;
        if (xm) {
            ++foreign;
            EXPECT_NE(line.find("\terror\tUnknown module format."), std::string::npos) << line;
        } else {
            EXPECT_NE(line.find("\tok\ttype="), std::string::npos) << line;
        }
        s3m += line.find("type=Screamtracker 3") != std::string::npos;
    }
    EXPECT_EQ(lines, modules.size());
    EXPECT_EQ(s3m, 1u);
    EXPECT_EQ(result.exit_code, foreign == 0 ? 0 : 1) << "exit status 1 when a file fails";
}

TEST_F(Loading, SharedModulesLoad)
{
    const auto files = real_modules::shared_modules();
    if (files.empty())
        GTEST_SKIP() << "no shared modules at " << PLINKAR_SHARED_MODULES;
    size_t loaded = 0;
    for (const std::string& f : files) {
        const Outcome outcome = load_and_release(builders::read_file(f));
        EXPECT_TRUE(outcome.loaded) << f << ": " << outcome.error;
        EXPECT_EQ(outcome.heap_left, 0) << f;
        loaded += outcome.loaded;
    }
    EXPECT_GT(loaded, 0u);
}

TEST_F(Loading, CorruptModulesLoadOrFailWithAText)
{
    const auto files = real_modules::damaged_modules();
    if (files.empty())
        GTEST_SKIP() << "no damaged modules at " << PLINKAR_SHARED_MODULES << "/corrupt";
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        load_every_cut_sparse(builders::read_file(f));
    }
}

TEST_F(Loading, RealModulesCutAtEveryBoundary)
{
    const auto files = real_modules::shared_modules();
    if (files.empty())
        GTEST_SKIP() << "no shared modules at " << PLINKAR_SHARED_MODULES;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        load_every_cut_sparse(builders::read_file(f));
    }
}

// Two real Scream Tracker songs: inside_out.s3m has no pan table, so its
// channels L1..L4 play left (position 3 of 0..15) and R1..R4 right (12);
// mm2flash.s3m's pan table puts its L channels at 4 and its R ones at 12.
TEST_F(Loading, RealS3mStereoFollowsChannelsAndPanTable)
{
    struct Case { const char* file; uint8_t channels; std::vector<uint8_t> panning; };
    const Case cases[] = {
        {"inside_out.s3m", 8, {51, 51, 51, 51, 204, 204, 204, 204}},
        {"mm2flash.s3m", 16, {68, 68, 68, 68, 68, 68, 68, 68, 204, 204, 204, 204, 204, 204, 204, 204}},
    };
    for (const Case& c : cases) {
        const fs::path path = fs::path(PLINKAR_SHARED_MODULES) / c.file;
        if (!fs::exists(path))
            GTEST_SKIP() << "no shared modules at " << PLINKAR_SHARED_MODULES;
        ModulePtr m = load(builders::read_file(path.string()));
        ASSERT_NE(m, nullptr) << error();
        ASSERT_EQ(m->channel_count, c.channels) << c.file;
        EXPECT_EQ(std::vector<uint8_t>(m->panning, m->panning + c.channels), c.panning) << c.file;
    }
}
