// The player's output for every shared test module, held as a hash of its
// trace: each tick's row, speed and tempo and each voice's frequency, volume,
// panning and note starts, as plinkar-trace prints them, from the song's
// start to its end or first restart. An effect that slips (a portamento that
// forgets its target, a volume slide a tick late) changes some module's
// trace, so it cannot pass unnoticed; the WAV hashes of the render tests
// cover a few seconds only, these cover whole songs.
//
// The hashes are in trace_hashes.txt beside this file, one "FILE HASH" line
// per module. After a change that is meant to change what the player does:
//   tools/update-trace-hashes BUILD_DIR
// rewrites the file (review its diff: only the modules meant to change).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/real_modules.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string trace_tool = std::string(PLINKAR_BUILD_DIR) + "/plinkar-trace";
const fs::path held_hashes_file = fs::path(PLINKAR_SOURCE_DIR) / "tests/player/trace_hashes.txt";

// Set (by tools/update-trace-hashes) to write the file instead of checking it.
const char* const UPDATE_VARIABLE = "PLINKAR_UPDATE_TRACE_HASHES";

std::string fnv1a_hex(const std::string& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The hash of a module's trace, its file's path left out of the info line
// (the modules may be anywhere); empty when the tool did not trace it.
std::string trace_hash(const std::string& module)
{
    run::Options options;
    options.arguments = {module};
    options.timeout_ms = 60000;
    run::Result result = run::run_program(trace_tool, options);
    if (result.exit_code != 0 || result.out.compare(0, module.size(), module) != 0)
        return "";
    return fnv1a_hex(result.out.substr(module.size()));
}

std::map<std::string, std::string> read_held_hashes()
{
    std::map<std::string, std::string> held;
    std::ifstream in(held_hashes_file);
    std::string file, hash;
    while (in >> file >> hash)
        held[file] = hash;
    return held;
}

struct SharedModule {
    std::string path;
    std::string name;
};

void PrintTo(const SharedModule& module, std::ostream* out)
{
    *out << module.name;
}

std::vector<SharedModule> shared_modules()
{
    std::vector<SharedModule> modules;
    for (const std::string& path : real_modules::shared_modules())
        modules.push_back({path, fs::path(path).filename().string()});
    return modules;
}

class TraceHash : public ::testing::TestWithParam<SharedModule> {};

TEST_P(TraceHash, TheWholeSongPlaysAsHeld)
{
    if (std::getenv(UPDATE_VARIABLE) != nullptr)
        GTEST_SKIP() << "rewriting the held hashes";
    const SharedModule& module = GetParam();
    const std::map<std::string, std::string> held = read_held_hashes();
    auto found = held.find(module.name);
    ASSERT_NE(found, held.end()) << module.name << " has no held trace hash: run tools/update-trace-hashes";
    EXPECT_EQ(trace_hash(module.path), found->second)
        << module.name << " plays differently; if that is meant, run tools/update-trace-hashes";
}

INSTANTIATE_TEST_SUITE_P(SharedModules, TraceHash, ::testing::ValuesIn(shared_modules()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TraceHash);  // no shared modules here

TEST(TraceHashes, HeldForEverySharedModuleOrRewritten)
{
    const std::vector<SharedModule> modules = shared_modules();
    if (modules.empty())
        GTEST_SKIP() << "no shared modules at " << PLINKAR_SHARED_MODULES;
    if (std::getenv(UPDATE_VARIABLE) == nullptr) {
        const std::map<std::string, std::string> held = read_held_hashes();
        for (const SharedModule& module : modules)
            EXPECT_TRUE(held.count(module.name) == 1) << module.name << ": run tools/update-trace-hashes";
        return;
    }
    std::ostringstream text;
    for (const SharedModule& module : modules) {
        std::string hash = trace_hash(module.path);
        ASSERT_FALSE(hash.empty()) << "plinkar-trace did not trace " << module.name;
        text << module.name << ' ' << hash << '\n';
    }
    std::ofstream(held_hashes_file) << text.str();
}

}  // namespace
