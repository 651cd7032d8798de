// Real module files: the Debian game packages' MODs and S3M through
// plinkar-info, the shared test modules (which must load) and the damaged
// ones (which may fail, but only with an error text), in-process.
#include "loading_fixture.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct CommandRun {
    int status;
    std::string output;
};

CommandRun run(const std::string& command)
{
    CommandRun result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::string> files_in(const fs::path& folder, bool recursive)
{
    std::vector<std::string> files;
    if (!fs::is_directory(folder))
        return files;
    auto add = [&](const fs::directory_entry& e) {
        if (e.is_regular_file())
            files.push_back(e.path().string());
    };
    if (recursive)
        for (const auto& e : fs::recursive_directory_iterator(folder)) add(e);
    else
        for (const auto& e : fs::directory_iterator(folder)) add(e);
    std::sort(files.begin(), files.end());
    return files;
}

bool is_module_name(const std::string& path)
{
    std::string name = fs::path(path).filename().string();
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    return name != "readme.md";
}

}  // namespace

TEST(RealModules, DebianGameModulesLoadWithPlinkarInfo)
{
    const std::string info = std::string(PLINKAR_BUILD_DIR) + "/plinkar-info";
    if (!fs::exists(info))
        GTEST_SKIP() << "plinkar-info is not built";
    const CommandRun fetch = run(std::string(PLINKAR_SOURCE_DIR) + "/tests/fetch-real-modules " + PLINKAR_BUILD_DIR +
                          "/real-modules 2>/dev/null");
    if (fetch.status != 0)
        GTEST_SKIP() << "tecnoballz-data and pingus-data cannot be fetched";
    const fs::path unpacked = fetch.output.substr(0, fetch.output.find('\n'));
    std::vector<std::string> modules;
    for (const std::string& f : files_in(unpacked, true)) {
        const std::string ext = fs::path(f).extension().string();
        if (ext == ".mod" || ext == ".s3m")
            modules.push_back(f);
    }
    ASSERT_GE(modules.size(), 16u) << "15 MODs and one S3M expected in " << unpacked;
    std::string command = info;
    for (const std::string& m : modules)
        command += " '" + m + "'";
    const CommandRun result = run(command);
    // tecnoballz-data also carries an XM file named .mod, which is no MOD.
    size_t lines = 0, s3m = 0, foreign = 0;
    std::istringstream output(result.output);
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
    EXPECT_EQ(result.status, foreign == 0 ? 0 : 1) << "exit status 1 when a file fails";
}

TEST_F(Loading, SharedModulesLoad)
{
    const auto files = files_in(PLINKAR_SHARED_MODULES, false);
    if (files.empty())
        GTEST_SKIP() << "no shared modules at " << PLINKAR_SHARED_MODULES;
    size_t loaded = 0;
    for (const std::string& f : files) {
        if (!is_module_name(f))
            continue;
        const Outcome outcome = load_and_release(builders::read_file(f));
        EXPECT_TRUE(outcome.loaded) << f << ": " << outcome.error;
        EXPECT_EQ(outcome.heap_left, 0) << f;
        loaded += outcome.loaded;
    }
    EXPECT_GT(loaded, 0u);
}

TEST_F(Loading, CorruptModulesLoadOrFailWithAText)
{
    const auto files = files_in(fs::path(PLINKAR_SHARED_MODULES) / "corrupt", false);
    if (files.empty())
        GTEST_SKIP() << "no damaged modules at " << PLINKAR_SHARED_MODULES << "/corrupt";
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        load_every_cut_sparse(builders::read_file(f));
    }
}

TEST_F(Loading, RealModulesCutAtEveryBoundary)
{
    const auto files = files_in(PLINKAR_SHARED_MODULES, false);
    if (files.empty())
        GTEST_SKIP() << "no shared modules at " << PLINKAR_SHARED_MODULES;
    for (const std::string& f : files) {
        if (!is_module_name(f))
            continue;
        SCOPED_TRACE(f);
        load_every_cut_sparse(builders::read_file(f));
    }
}
