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
