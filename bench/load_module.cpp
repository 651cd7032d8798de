// Loading a module end to end (file, loader, packed tracks, sample upload
// through the sample reader) for the largest of the shared test modules.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "module/loader.h"
#include "support/module_builders.h"
#include "support/recording_driver.h"

namespace fs = std::filesystem;

namespace {

// The largest MOD, MTM or S3M file among the shared modules, or "".
std::string largest_shared_module()
{
    std::string largest;
    uintmax_t largest_size = 0;
    // The shared modules sit beside the work tree (bench/ is one level down).
    const fs::path folder = fs::absolute(__FILE__).parent_path().parent_path().parent_path() / "shared" / "modules";
    if (!fs::is_directory(folder))
        return largest;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README.md")
            continue;
        if (entry.file_size() > largest_size) {
            largest_size = entry.file_size();
            largest = entry.path().string();
        }
    }
    return largest;
}

void LoadLargestSharedModule(benchmark::State& state)
{
    const std::string path = largest_shared_module();
    if (path.empty()) {
        state.SkipWithError("no shared modules");
        return;
    }
    builders::register_module_loaders();
    recording::use();
    for (auto _ : state) {
        Module* m = load_module(path.c_str());
        if (m == nullptr) {
            state.SkipWithError("the module does not load");
            return;
        }
        benchmark::DoNotOptimize(m);
        free_module(m);
        recording::reset();
    }
    state.SetLabel(fs::path(path).filename().string());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
}
BENCHMARK(LoadLargestSharedModule)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
