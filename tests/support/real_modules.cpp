/*
 * Turns folders into lists of module paths, all gathered by files_in. Its sort gives tests a
 * stable order, since directory iteration promises none. A missing folder or a failed fetch yields
 * an empty list rather than an error.
 */
#include "real_modules.h"

#include <algorithm>

#include "run_program.h"

namespace fs = std::filesystem;

namespace real_modules {

std::vector<std::string> files_in(const fs::path& folder, bool recursive)
{
    std::vector<std::string> files;
    if (!fs::is_directory(folder))
        return files;
    auto add = [&](const fs::directory_entry& entry) {
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    };
    if (recursive)
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            add(entry);
    else
        for (const auto& entry : fs::directory_iterator(folder))
            add(entry);
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> shared_modules()
{
    // Not recursive, so the files in corrupt/ stay out of this list.
    std::vector<std::string> files = files_in(PLINKAR_SHARED_MODULES);
    std::erase_if(files, [](const std::string& f) { return fs::path(f).filename() == "README.md"; });
    return files;
}

std::vector<std::string> damaged_modules()
{
    return files_in(fs::path(PLINKAR_SHARED_MODULES) / "corrupt");
}

// tests/fetch-real-modules prints the folder it unpacked the packages into.
std::vector<std::string> debian_game_modules()
{
    run::Options options;
    options.arguments = {std::string(PLINKAR_BUILD_DIR) + "/real-modules"};
    options.timeout_ms = 300000;
    run::Result fetch = run::run_program(std::string(PLINKAR_SOURCE_DIR) + "/tests/fetch-real-modules", options);
    if (fetch.exit_code != 0)
        return {};
    std::vector<std::string> modules;
    // Only the first line of the script's output names the folder; without a newline, find gives
    // npos and the whole output is taken.
    for (const std::string& file : files_in(fetch.out.substr(0, fetch.out.find('\n')), true)) {
        std::string extension = fs::path(file).extension().string();
        // The comparison is case-sensitive: "a.mod" is kept, "A.MOD" is not.
        if (extension == ".mod" || extension == ".s3m")
            modules.push_back(file);
    }
    return modules;
}

}  // namespace real_modules
