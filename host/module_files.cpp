/*
 * Passes the audio frames to one file sink at a time, so that each module's sound lands in a file
 * of its own. start_module closes the sink of the module before and opens the next; keep then
 * records the file's path, and a later module that maps to the same path is refused. While no sink
 * is open, frames are dropped. The first failure outlives its sink, so that it can still be asked
 * for after the file is closed.
 */
#include "host/module_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "machine/machine.h"

namespace host {
namespace {

// The name standard input's module takes ("-" would make "-.wav").
constexpr const char* STANDARD_INPUT_NAME = "-";
constexpr const char* STANDARD_INPUT_FILE_NAME = "stdin";

const char* extension(FileFormat format)
{
    return format == FileFormat::wav ? ".wav" : ".flac";
}

std::string file_name_of(const std::string& module_path)
{
    if (module_path == STANDARD_INPUT_NAME)
        return STANDARD_INPUT_FILE_NAME;
    // For "songs/a.mod" the slash is at 5 and the name starts at 6, "a.mod"; the extension stays,
    // so a.mod and a.xm get different files.
    size_t slash = module_path.find_last_of('/');
    return slash == std::string::npos ? module_path : module_path.substr(slash + 1);
}

class FilesInFolder : public ModuleFiles {
public:
    FilesInFolder(std::string folder, FileFormat format) : folder_(std::move(folder)), format_(format) {}
    ~FilesInFolder() override { FilesInFolder::finish(); }

    int start_module(const std::string& module_path) override
    {
        // This must come before end_file, which drops the sink those frames belong to.
        machine::flush_audio();  // the frames so far are the last module's
        end_file();
        std::string path = module_file_path(folder_, module_path, format_);
        // A refusal leaves file_ null, so frames that still come are dropped and the earlier
        // module's file stays as it is.
        if (auto taken = modules_by_file_.find(path); taken != modules_by_file_.end()) {
            std::fprintf(stderr, "plinkar: %s: left out, as %s is the file of %s already\n", module_path.c_str(),
                         path.c_str(), taken->second.c_str());
            return EEXIST;
        }
        std::string reason;
        file_ = open_file_sink(path, format_, reason, FileStart::when_kept);
        if (!file_) {
            std::fprintf(stderr, "plinkar: cannot write %s: %s\n", path.c_str(), reason.c_str());
            return errno != 0 ? errno : EIO;
        }
        // A new sink does not know of a skip switched on before it was opened, so the state is
        // handed on.
        file_->skip(skipping_);
        module_path_ = module_path;
        return 0;
    }

    void write(const int16_t* frames, uint32_t count, uint32_t rate) override
    {
        if (file_)
            file_->write(frames, count, rate);
    }
    // The module plays: its file is written, and its name is taken.
    void keep() override
    {
        if (!file_)
            return;
        file_->keep();
        // Called again for a further song of the same module, try_emplace leaves the first entry
        // alone.
        modules_by_file_.try_emplace(file_->path(), module_path_);
    }
    void skip(bool on) override
    {
        skipping_ = on;
        if (file_)
            file_->skip(on);
    }
    void finish() override { end_file(); }
    bool failed() const override { return !error_.empty() || (file_ && file_->failed()); }
    // The open file's failure goes before the stored one; path() chooses by the same test, so the
    // two match.
    const std::string& error() const override { return file_ && file_->failed() ? file_->error() : error_; }
    const std::string& path() const override { return file_ && file_->failed() ? file_->path() : failed_path_; }

private:
    // Finishes the current file; a failure stays told.
    void end_file()
    {
        if (!file_)
            return;
        // Finishing comes before the check, so a failure it brings up is caught too.
        file_->finish();
        if (file_->failed() && error_.empty()) {
            error_ = file_->error();
            failed_path_ = file_->path();
        }
        file_.reset();
    }

    std::string folder_;
    FileFormat format_;
    std::unique_ptr<FileSink> file_;
    std::string module_path_;  // the module file_ is for
    bool skipping_ = false;
    // Each file written in this run, with the module it is for.
    std::map<std::string, std::string> modules_by_file_;
    std::string error_;
    std::string failed_path_;
};

}  // namespace

std::string module_file_path(const std::string& folder, const std::string& module_path, FileFormat format)
{
    return folder + file_name_of(module_path) + extension(format);
}

std::unique_ptr<ModuleFiles> make_module_files(const std::string& folder, FileFormat format)
{
    return std::make_unique<FilesInFolder>(folder, format);
}

}  // namespace host
