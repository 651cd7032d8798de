// plinkar-info keeps the samples it loads in host memory, but only as much
// as a card could hold: a module whose samples would not fit the card's
// 1 MB fails as the player would, instead of taking gigabytes of host memory
// for a length field a damaged file got wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/module_builders.h"
#include "support/run_program.h"

namespace {

const std::string info_tool = std::string(PLINKAR_BUILD_DIR) + "/plinkar-info";

builders::MtmDescription mtm_with(std::vector<builders::MtmSample> samples)
{
    builders::MtmDescription d;
    d.patterns = {{0}};
    d.samples = std::move(samples);
    return d;
}

builders::S3mDescription s3m_with(builders::S3mInstrument instrument)
{
    builders::S3mDescription d;
    d.instruments = {std::move(instrument)};
    return d;
}

}  // namespace

TEST(InfoTool, SamplesBeyondTheCardsMemoryFailAsOnTheCard)
{
    if (!std::filesystem::exists(info_tool))
        GTEST_SKIP() << "plinkar-info is not built";
    constexpr uint32_t CARD = 0x100000;
    struct Case { const char* what; builders::Bytes file; const char* expected; };
    const Case cases[] = {
        {"8-bit sample of 2 GB", builders::build_mtm(mtm_with({{"big", uint32_t(0x7FFFFFFF), 0, 0, 0, 64, 0, {}}})),
         "\terror\tSample too big, out of memory\n"},
        {"16-bit sample whose byte count passes 32 bits",
         builders::build_s3m(s3m_with({"wide", "SCRS", uint32_t(0x80000000), 0, 0, 64, 0x04, 8363, {}})),
         "\terror\tSample too big, out of memory\n"},
        {"one byte more than the card holds",
         builders::build_mtm(mtm_with({{"edge", CARD - 7, 0, 0, 0, 64, 0, {}}})),
         "\terror\tSample too big, out of memory\n"},
        {"two samples that fit only one at a time",
         builders::build_mtm(mtm_with({{"a", CARD / 2, 0, 0, 0, 64, 0, {}}, {"b", CARD / 2, 0, 0, 0, 64, 0, {}}})),
         "\terror\tSample too big, out of memory\n"},
        {"a sample that fills the card with its guard bytes",
         builders::build_mtm(mtm_with({{"full", CARD - 8, 0, 0, 0, 64, 0, {}}})),
         "\tsampledata=1048568\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = builders::write_temp_file(c.file, "big.bin");
        run::Options options;
        options.arguments = {path, path};  // a failed file leaves nothing held for the next
        options.timeout_ms = 20000;
        const run::Result result = run::run_program(info_tool, options);
        ASSERT_FALSE(result.timed_out);
        const size_t first = result.out.find(c.expected);
        EXPECT_NE(first, std::string::npos) << result.out;
        EXPECT_NE(result.out.find(c.expected, first + 1), std::string::npos) << result.out;
    }
}

namespace {

run::Result run_info(std::vector<std::string> arguments)
{
    run::Options options;
    options.arguments = std::move(arguments);
    options.timeout_ms = 20000;
    return run::run_program(info_tool, options);
}

// One pattern of 64 rows at speed 6 with the four notes, and at row 63 either
// B00 (the song starts over) or D00 (it ends): 384 ticks.
std::string one_pattern_song(bool starts_over)
{
    builders::ModDescription mod = builders::four_note_song();
    mod.title = "one pattern";
    mod.samples[0].finetune = 0x0E;  // -2
    mod.set(0, 63, 0, builders::ModCell{0, 0, uint8_t(starts_over ? 0x0B : 0x0D), 0});
    return builders::write_temp_file(builders::build_mod(mod), starts_over ? "over.mod" : "ends.mod");
}

}  // namespace

// The duration is the song as the card's timer plays it: at 125 bpm a tick
// lasts 3 x 83 x 80 us = 19.92 ms, so the 384 ticks of the pattern and the
// one that ends it (or starts it over) take 7.67 s (7.70 s at the tempo's
// exact 20 ms).
TEST(InfoTool, GivesTheDurationOfADefaultRender)
{
    if (!std::filesystem::exists(info_tool))
        GTEST_SKIP() << "plinkar-info is not built";
    struct Case {
        bool starts_over;
        std::string fields;
    } cases[] = {{false, "\tduration=7.67\tend=finished\tname=one pattern\n"},
                 {true, "\tduration=7.67\tend=starts over\tname=one pattern\n"}};
    for (const Case& c : cases) {
        std::string file = one_pattern_song(c.starts_over);
        run::Result result = run_info({file});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_TRUE(result.out.rfind(file + "\tok\ttype=Protracker\t", 0) == 0) << result.out;
        EXPECT_TRUE(result.out.ends_with(c.fields)) << result.out;
    }
}

// With -v each sample follows on its own line, after a tab; a MOD's tuning
// as its finetune, an S3M's as its C4 rate.
TEST(InfoTool, ListsTheSamplesWithVerbose)
{
    if (!std::filesystem::exists(info_tool))
        GTEST_SKIP() << "plinkar-info is not built";
    std::string mod = one_pattern_song(false);
    std::string s3m = builders::write_temp_file(
        builders::build_s3m(s3m_with({"flute", "SCRS", 100, 10, 90, 48, 0x01, 16726, builders::Bytes(100, 0x80)})),
        "flute.s3m");
    run::Result result = run_info({"-v", mod, s3m});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("\n\t1\tlength=64\tloop=0-64\tvolume=64\tfinetune=-2\tname=sine\n\t2\t"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(result.out.ends_with("\n\t1\tlength=100\tloop=10-90\tvolume=48\tc4rate=16726\tname=flute\n"))
        << result.out;
    EXPECT_EQ(run_info({mod}).out.find("\n\t"), std::string::npos) << "one line per file without -v";
}

TEST(InfoTool, HasHelpAndRefusesUnknownOptions)
{
    if (!std::filesystem::exists(info_tool))
        GTEST_SKIP() << "plinkar-info is not built";
    run::Result help = run_info({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("Usage: plinkar-info [-v] FILE...\n", 0), 0u) << help.out;
    run::Result bad = run_info({"-x", "a.mod"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.err, "plinkar-info: unknown option '-x' (see --help)\n");
    run::Result file = run_info({"--", "--help"});
    EXPECT_EQ(file.exit_code, 1);
    EXPECT_EQ(file.out, "--help\terror\tError opening file (No such file or directory)\n");
    run::Result version = run_info({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "plinkar-info 1.0\n");
}

// A file that does not open says why, as the player does; the module's own
// names are CP437 text, shown in UTF-8 as the player shows them.
TEST(InfoTool, SaysWhyAFileDidNotOpenAndShowsNamesInUtf8)
{
    if (!std::filesystem::exists(info_tool))
        GTEST_SKIP() << "plinkar-info is not built";
    std::string folder = std::filesystem::temp_directory_path() / "info-folder.mod";
    std::filesystem::create_directories(folder);
    run::Result result = run_info({folder});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, folder + "\terror\tError opening file (Is a directory)\n");

    builders::ModDescription mod;
    mod.title = "\xC9\xCD caf\x82";
    builders::ModSample sample;
    sample.name = "\xB0\xB1\xB2";
    sample.data = builders::ramp(64);
    mod.samples.push_back(sample);
    mod.set(0, 0, 0, {428, 1, 0, 0});
    std::string file = builders::write_temp_file(builders::build_mod(mod), "cp437.mod");
    result = run_info({"-v", file});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("\tname=\u2554\u2550 caf\u00E9\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\tname=\u2591\u2592\u2593\n"), std::string::npos) << result.out;
}

// A VBlank-timed song says so in its type, and its duration is the one it
// plays with: speed 31 from row 0 and F20 at row 1, four times over, lasts
// some 618 s read with tempi, 164 s with every Fxx a speed (158 s where
// F20 is F1F).
TEST(InfoTool, TypeAndDurationOfAVBlankTimedSong)
{
    if (!std::filesystem::exists(info_tool))
        GTEST_SKIP() << "plinkar-info is not built";
    struct Case { const char* signature; const char* type; const char* duration; };
    const Case cases[] = {
        {"M.K.", "Protracker (VBlank)", "\tduration=163.12\t"},
        {"M!K!", "Protracker", "\tduration=617.80\t"},
        {"FLT4", "Startracker (VBlank)", "\tduration=158.11\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        builders::ModDescription mod;
        mod.signature = c.signature;
        mod.song_length = 4;
        mod.set(0, 0, 0, {0, 0, 0x0F, 0x1F}).set(0, 1, 0, {0, 0, 0x0F, 0x20});
        const std::string file = builders::write_temp_file(builders::build_mod(mod), "vblank.mod");
        const run::Result result = run_info({file});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out.rfind(file + "\tok\ttype=" + c.type + "\t", 0), 0u) << result.out;
        EXPECT_NE(result.out.find(c.duration), std::string::npos) << result.out;
    }
}
