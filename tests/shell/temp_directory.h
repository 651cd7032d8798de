// A temporary directory for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// A death test's child ends with exit() and never reaches the destructor, so
// each directory is also removed at exit by the process that made it.
class TempDirectory {
public:
    TempDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "plinkar-shell-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        remove_at_exit(path_);
    }
    ~TempDirectory() { std::filesystem::remove_all(path_); }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    void file(const std::string& name, const std::string& contents = "")
    {
        std::filesystem::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name, std::ios::binary) << contents;
    }
    void directory(const std::string& name) { std::filesystem::create_directories(path_ / name); }

private:
    static void remove_at_exit(const std::filesystem::path& path)
    {
        static const pid_t owner = getpid();
        static std::vector<std::filesystem::path> made;
        if (made.empty())
            std::atexit([] {
                std::error_code ignored;
                if (getpid() == owner)
                    for (const std::filesystem::path& folder : made)
                        std::filesystem::remove_all(folder, ignored);
            });
        made.push_back(path);
    }

    std::filesystem::path path_;
};

// Works in another directory for one scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& path) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};
