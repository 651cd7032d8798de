#include "host/output_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "dos/dos.h"
#include "host/module_files.h"

namespace {

bool same_file(const struct stat& a, const char* path)
{
    struct stat b;
    return stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool has_wildcards(const char* argument)
{
    return std::strpbrk(argument, "*?") != nullptr;
}

// The files the argument stands for: the names a wildcard pattern matches,
// by the directory search the program itself expands it with, or the
// argument as written.
std::vector<std::string> files_of(const char* argument)
{
    if (!has_wildcards(argument))
        return {argument};
    std::vector<std::string> files;
    DosPathParts parts;
    DosFindRecord record;
    if (!dos_split_path(argument, &parts) || !dos_find_first(argument, 0, &record))
        return files;
    do
        files.push_back(std::string(parts.directory) + record.name);
    while (dos_find_next(&record));
    return files;
}

}  // namespace

void keep_standard_descriptors_taken()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {  // the lowest free number is fd itself
            dup2(null, fd);
            close(null);
        }
    }
}

namespace {

std::vector<std::string> input_files(const host::LauncherOptions& options)
{
    std::vector<std::string> files;
    for (size_t i = options.first_file; i + 1 < options.system_arguments.size(); ++i)
        for (std::string& path : files_of(options.system_arguments[i]))
            files.push_back(std::move(path));
    return files;
}

// The input that is the file at `output`, if any.
bool is_an_input(const std::string& output, const std::vector<std::string>& inputs, std::string& input)
{
    struct stat status;
    if (stat(output.c_str(), &status) != 0)
        return false;  // a file that does not exist yet is no input
    for (const std::string& path : inputs) {
        if (same_file(status, path.c_str())) {
            input = path;
            return true;
        }
    }
    return false;
}

}  // namespace

bool output_is_not_an_input(const host::LauncherOptions& options, std::string& output, std::string& input)
{
    if (!options.to_file())
        return true;
    std::vector<std::string> inputs = input_files(options);
    if (options.output != host::OutputKind::directory) {
        output = options.output_path;
        return !is_an_input(output, inputs, input);
    }
    host::FileFormat format =
        options.directory_format() == host::OutputKind::flac ? host::FileFormat::flac : host::FileFormat::wav;
    for (const std::string& module : inputs) {
        output = host::module_file_path(options.output_path, module, format);
        if (is_an_input(output, inputs, input))
            return false;
    }
    return true;
}

namespace {

// A file on disk, or one the render would create: not a pipe, a FIFO or a
// device, which take the stream as it comes.
bool is_file_on_disk(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

}  // namespace

bool render_has_an_end(const host::LauncherOptions& options, bool restart_switch, std::string& error)
{
    bool to_disk = ((options.output == host::OutputKind::wav || options.output == host::OutputKind::flac) &&
                    is_file_on_disk(options.output_path)) ||
                   options.output == host::OutputKind::directory;
    if (!to_disk || options.time_limit_ns || options.repeat_limit(restart_switch) != -1)
        return true;
    std::string endless = options.repeat ? "--repeat=-1" : "/r";
    error = endless + " plays each song for ever: a render into " + options.output_path +
            " needs --time=SECONDS (or --repeat=N)";
    return false;
}
