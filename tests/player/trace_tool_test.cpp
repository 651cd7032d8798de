// plinkar-trace: its output for small modules built here, its switches and
// limits, and a run over every shared test module.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/module_builders.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Fields = std::vector<std::string>;

const std::string trace_tool = std::string(PLINKAR_BUILD_DIR) + "/plinkar-trace";
const std::string info_tool = std::string(PLINKAR_BUILD_DIR) + "/plinkar-info";

// Frequency of a voice that has never had a note: the smallest period.
const std::string idle_frequency = std::to_string(14318184 / 40);

struct Trace {
    run::Result result;
    std::vector<std::string> lines;
    std::vector<Fields> ticks;  // the lines after the info line, split at tabs
    std::string end;            // what the last line says after "end\t"
};

Fields split(const std::string& line, char separator)
{
    Fields fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, separator))
        fields.push_back(field);
    return fields;
}

Trace trace(std::vector<std::string> arguments)
{
    Trace t;
    run::Options options;
    options.arguments = std::move(arguments);
    options.timeout_ms = 120000;
    t.result = run::run_program(trace_tool, options);
    t.lines = split(t.result.out, '\n');
    const std::string end_mark = "end\t";
    for (size_t i = 1; i < t.lines.size(); ++i) {
        if (i + 1 == t.lines.size() && t.lines[i].rfind(end_mark, 0) == 0)
            t.end = t.lines[i].substr(end_mark.size());
        else
            t.ticks.push_back(split(t.lines[i], '\t'));
    }
    return t;
}

// A one-position, 4-channel MOD: channel 0 plays sample 1 at C-2 (8363 Hz)
// with volume 32; row 0 also holds the given effect on channel 0, and
// channel 1 breaks to the next position after row `rows - 1`, ending the song.
std::string small_mod(uint8_t effect, uint8_t parameter, uint8_t rows = 1)
{
    builders::ModDescription mod;
    builders::ModSample sample;
    sample.volume = 32;
    sample.data = builders::ramp(1000);
    mod.samples.push_back(sample);
    mod.set(0, 0, 0, {428, 1, effect, parameter});
    mod.set(0, uint8_t(rows - 1), 1, {0, 0, 0xD, 0x00});
    static int serial = 0;
    return builders::write_temp_file(builders::build_mod(mod), "trace" + std::to_string(serial++) + ".mod");
}

// Like small_mod, without the break: channel 0 holds E62 at rows 2 and 4,
// which share the channel's loop mark (row 0) and count, so the loop never
// plays out. Its cycle is found at the fourth loop jump, after 14 rows.
std::string endless_loop_mod()
{
    builders::ModDescription mod;
    builders::ModSample sample;
    sample.data = builders::ramp(1000);
    mod.samples.push_back(sample);
    mod.set(0, 0, 0, {428, 1, 0, 0});
    mod.set(0, 2, 0, {0, 0, 0xE, 0x62});
    mod.set(0, 4, 0, {0, 0, 0xE, 0x62});
    return builders::write_temp_file(builders::build_mod(mod), "endless-loop.mod");
}

class TraceTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(trace_tool)) << "build the plinkar-trace target first";
    }
};

TEST_F(TraceTool, PrintsTheInfoLineThenEveryTickOfTheSong)
{
    const std::string file = small_mod(0xF, 0x02);  // speed 2
    const Trace t = trace({file});
    EXPECT_EQ(t.result.exit_code, 0) << t.result.err;
    ASSERT_EQ(t.ticks.size(), 2u) << t.result.out;
    if (fs::exists(info_tool)) {
        run::Options options;
        options.arguments = {file};
        // plinkar-info's line, less the duration it adds before the name.
        std::string info = split(run::run_program(info_tool, options).out, '\n').at(0);
        size_t duration = info.find("\tduration="), name = info.find("\tname=");
        ASSERT_TRUE(duration != std::string::npos && name != std::string::npos) << info;
        EXPECT_EQ(t.lines[0], info.erase(duration, name - duration));
    }
    EXPECT_EQ(t.lines[0].rfind(file + "\tok\t", 0), 0u) << t.lines[0];
    const Fields first = {"1", "0", "0", "0", "2", "125", "8363/32/0*",
                          idle_frequency + "/0/255", idle_frequency + "/0/255", idle_frequency + "/0/0"};
    EXPECT_EQ(t.ticks[0], first);
    Fields second = first;
    second[0] = "2";
    second[1] = "1";
    second[6] = "8363/32/0";
    EXPECT_EQ(t.ticks[1], second);
}

TEST_F(TraceTool, SwitchesSetThePlayersSwitches)
{
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        uint8_t effect, parameter;
        size_t line, field;  // checked in this tick's line
        std::string value;
    };
    const Case cases[] = {
        {"F20 sets the tempo from the next tick", {}, 0xF, 0x20, 1, 5, "32"},
        {"F20 with /x sets the speed", {"/x"}, 0xF, 0x20, 0, 4, "32"},
        {"E8F pans", {}, 0xE, 0x8F, 0, 6, "8363/32/240*"},
        {"E8F with /p does not", {"/p"}, 0xE, 0x8F, 0, 6, "8363/32/0*"},
        {"all three", {"/r", "/x", "/p"}, 0xE, 0x8F, 0, 6, "8363/32/0*"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.switches;
        arguments.push_back(small_mod(c.effect, c.parameter));
        arguments.push_back("20");
        const Trace t = trace(arguments);
        EXPECT_EQ(t.result.exit_code, 0) << c.name << t.result.err;
        ASSERT_GT(t.ticks.size(), c.line) << c.name;
        ASSERT_GT(t.ticks[c.line].size(), c.field) << c.name;
        EXPECT_EQ(t.ticks[c.line][c.field], c.value) << c.name;
    }
}

TEST_F(TraceTool, StopsAfterTicksAndSaysWhy)
{
    // A 64-row song lasts 384 ticks at speed 6: 50 ticks stop it early.
    const Trace t = trace({small_mod(0, 0, 64), "50"});
    EXPECT_EQ(t.result.exit_code, 0) << t.result.err;
    ASSERT_EQ(t.ticks.size(), 50u);
    for (size_t i = 0; i < t.ticks.size(); ++i) {
        EXPECT_EQ(t.ticks[i][0], std::to_string(i + 1));
        EXPECT_EQ(t.ticks[i][1], std::to_string(i % 6));
        EXPECT_EQ(t.ticks[i][3], std::to_string(i / 6));
    }
    EXPECT_EQ(t.end, "limit");
}

// The trace ends where the song ends or first comes back to a row it has
// played; that tick is not shown, so the lines hold one run of the song.
TEST_F(TraceTool, EndsAtTheSongsEndOrItsFirstRestart)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        size_t ticks;
        const char* end;
    };
    const Case cases[] = {
        {"a break past the last position", {small_mod(0, 0, 2)}, 12, "finished"},
        {"the same with /r wraps", {"/r", small_mod(0, 0, 2)}, 12, "restart"},
        {"B00 on the last row", {small_mod(0xB, 0x00, 1)}, 6, "restart"},
        {"B00 with /r", {"/r", small_mod(0xB, 0x00, 3)}, 6, "restart"},
        {"a limit before the restart", {"/r", small_mod(0, 0, 2), "7"}, 7, "limit"},
        {"an endless pattern loop", {endless_loop_mod()}, 14 * 6, "restart"},
    };
    for (const Case& c : cases) {
        const Trace t = trace(c.arguments);
        EXPECT_EQ(t.result.exit_code, 0) << c.name << t.result.err;
        EXPECT_EQ(t.ticks.size(), c.ticks) << c.name;
        EXPECT_EQ(t.end, c.end) << c.name;
    }
}

// The rows a traced S3M plays: B03 names the file's own position 3, behind
// two skip markers; the song then ends at the end marker.
TEST_F(TraceTool, S3mJumpsCountTheSkipMarkers)
{
    builders::S3mDescription s3m;
    s3m.orders = {0, 254, 254, 1, 255};
    s3m.instruments = {builders::S3mInstrument{"inst", "SCRS", {}, 0, 0, 64, 0, 8363, builders::ramp(16)}};
    s3m.patterns.resize(2);
    s3m.patterns[0].entries = {{0, 0, {}, {}, std::pair<uint8_t, uint8_t>{'B' - '@', 3}}};
    s3m.patterns[1].entries = {{0, 0, {}, {}, std::pair<uint8_t, uint8_t>{'C' - '@', 0x00}}};
    const Trace t = trace({builders::write_temp_file(builders::build_s3m(s3m), "markers.s3m")});
    EXPECT_EQ(t.result.exit_code, 0) << t.result.out;
    std::vector<std::string> rows;
    for (const Fields& line : t.ticks)
        if (line.size() > 3 && line[1] == "0")
            rows.push_back(line[2] + ":" + line[3]);
    const std::vector<std::string> expected = {"0:0", "3:0"};
    EXPECT_EQ(rows, expected);
    // The break behind the last position goes back to the first, as in
    // Scream Tracker: the song starts over.
    EXPECT_EQ(t.end, "restart");
}

TEST_F(TraceTool, RefusesBadCommandLinesAndReportsLoadFailures)
{
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"/r"}, {small_mod(0, 0), "0"}, {small_mod(0, 0), "12x"}, {small_mod(0, 0), "5", "6"}}) {
        const Trace t = trace(arguments);
        EXPECT_EQ(t.result.exit_code, 2) << testing::PrintToString(arguments);
        EXPECT_TRUE(t.result.out.empty());
        EXPECT_NE(t.result.err.find("usage"), std::string::npos);
    }
    for (const char* help : {"--help", "-h"}) {
        const Trace t = trace({help});
        EXPECT_EQ(t.result.exit_code, 0);
        EXPECT_EQ(t.result.out.rfind("Usage: plinkar-trace [/r] [/x] [/p] FILE [TICKS]\n", 0), 0u) << t.result.out;
    }
    EXPECT_EQ(trace({"--version"}).result.out, "plinkar-trace 1.0\n");
    const std::string missing = (fs::temp_directory_path() / "no-such-module.mod").string();
    const Trace t = trace({missing});
    EXPECT_EQ(t.result.exit_code, 1);
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_EQ(t.lines[0].rfind(missing + "\terror\t", 0), 0u) << t.lines[0];
}

// Every shared module loads and plays to its end, or loops until the tick
// limit; damaged ones may also fail to load. Under the sanitizer build this
// shows that no module makes the player read or write outside its tables.
TEST_F(TraceTool, RunsOverEverySharedModuleWithoutAFault)
{
    const fs::path shared = PLINKAR_SHARED_MODULES;
    if (!fs::is_directory(shared))
        GTEST_SKIP() << "no shared modules at " << shared;
    constexpr unsigned long limit = 50000;
    int traced = 0;
    for (const fs::path& folder : {shared, shared / "corrupt"}) {
        if (!fs::is_directory(folder))
            continue;
        const bool damaged = folder != shared;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.path().extension() == ".md")
                continue;
            const std::string name = entry.path().string();
            const Trace t = trace({name, std::to_string(limit)});
            ++traced;
            EXPECT_FALSE(t.result.timed_out) << name;
            EXPECT_EQ(t.result.signal, 0) << name << "\n" << t.result.err;
            ASSERT_FALSE(t.lines.empty()) << name << "\n" << t.result.err;
            const Fields info = split(t.lines[0], '\t');
            ASSERT_GE(info.size(), 2u) << name;
            if (info[1] == "error") {
                EXPECT_TRUE(damaged) << name << " must load: " << t.lines[0];
                EXPECT_EQ(t.result.exit_code, 1) << name;
                continue;
            }
            EXPECT_EQ(t.result.exit_code, 0) << name << "\n" << t.result.err;
            EXPECT_LE(t.ticks.size(), limit) << name;
            EXPECT_TRUE(t.end == "finished" || t.end == "restart" || t.end == "limit") << name;
            const size_t columns = t.ticks.empty() ? 0 : t.ticks[0].size();
            EXPECT_GT(columns, 6u) << name;
            for (size_t i = 0; i < t.ticks.size(); ++i) {
                if (t.ticks[i].size() != columns || t.ticks[i][0] != std::to_string(i + 1)) {
                    ADD_FAILURE() << name << ": bad line " << i + 2 << ": " << t.lines[i + 1];
                    break;
                }
            }
        }
    }
    EXPECT_GT(traced, 0);
}

}  // namespace
