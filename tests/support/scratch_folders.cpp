#include "support/scratch_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace scratch {
namespace {

namespace fs = std::filesystem;

// Removes the folders made during each test as the test ends, unless it
// failed.
class Cleaner : public testing::EmptyTestEventListener {
public:
    void made(const fs::path& path) { folders_.push_back(path); }

    void OnTestEnd(const testing::TestInfo& test) override
    {
        if (!test.result()->Failed()) {
            for (const fs::path& path : folders_) {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        }
        folders_.clear();
    }

private:
    std::vector<fs::path> folders_;
};

Cleaner& cleaner()
{
    // Owned by GoogleTest's listener list once appended.
    static Cleaner* instance = [] {
        auto* made = new Cleaner;
        testing::UnitTest::GetInstance()->listeners().Append(made);
        return made;
    }();
    return *instance;
}

}  // namespace

std::string folder(const std::string& area, const std::string& name)
{
    fs::path path = fs::path(PLINKAR_BUILD_DIR) / area / name;
    fs::remove_all(path);
    fs::create_directories(path);
    cleaner().made(path);
    return path.string();
}

}  // namespace scratch
