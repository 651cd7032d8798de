// Files over stdio, opened read-only as raw bytes. Only regular files and
// devices open: a directory does not, as on DOS. A file may also stand on
// bytes in memory (memory_file.h); it then keeps its own read position.
// A pipe, a FIFO, a device or standard input ("-") is read whole into
// memory first (stream_input.h), as the loaders seek; a terminal is no
// module. The reason the newest open failed is kept for the error texts
// (host_files.h).
#include "dos/dos.h"
#include "dos/host/host_console.h"
#include "dos/host/host_files.h"
#include "dos/host/memory_file.h"
#include "dos/host/stream_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct DosFile {
    FILE* stream;  // null for a file in memory
    const uint8_t* bytes;
    size_t size;
    int64_t position;  // of a file in memory; may lie past its end
    std::vector<uint8_t> read_from_stream;  // the bytes, for a stream read whole
};

namespace {

constexpr const char* STANDARD_INPUT_NAME = "-";
HostOpenHook open_hook = nullptr;

// The newest open that failed, until an open succeeds or it is taken.
std::string failed_open_path;
int failed_open_error = 0;

DosFile* open_failed(const char* path, int error)
{
    failed_open_path = path;
    failed_open_error = error;
    return nullptr;
}

uint16_t read_memory(DosFile* file, void* buffer, uint16_t count)
{
    if (file->position >= int64_t(file->size))
        return 0;
    const size_t left = file->size - size_t(file->position);
    const uint16_t taken = uint16_t(std::min<size_t>(count, left));
    std::memcpy(buffer, file->bytes + file->position, taken);
    file->position += taken;
    return taken;
}

// As fseeko: a target before the start fails and leaves the position alone.
int32_t seek_memory(DosFile* file, int32_t offset, DosSeekOrigin origin)
{
    const int64_t base = origin == DOS_SEEK_SET ? 0 : origin == DOS_SEEK_CUR ? file->position
                       : origin == DOS_SEEK_END ? int64_t(file->size) : -1;
    if (base < 0 || base + offset < 0)
        return -1;
    file->position = base + offset;
    return dos_tell(file);
}

// A pipe, FIFO, socket or character device gives its bytes once, in order.
bool is_stream(const struct stat& status)
{
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode);
}

DosFile* open_stream(int descriptor, const char* path)
{
    if (isatty(descriptor)) {
        std::string line = std::string("plinkar: ") + path + ": a terminal, not a module (plinkar - < song.mod)\n";
        host_console_notice(line.c_str());
        return open_failed(path, ENOTTY);
    }
    std::vector<uint8_t> bytes;
    int error = read_stream_whole(descriptor, path, bytes);
    if (error != 0)
        return open_failed(path, error);
    failed_open_error = 0;
    DosFile* file = new DosFile{nullptr, nullptr, 0, 0, std::move(bytes)};
    file->bytes = file->read_from_stream.data();
    file->size = file->read_from_stream.size();
    return file;
}

// A FIFO opens at once, without waiting for a writer; the read waits then,
// where it can say so and a Ctrl-C can end it.
int open_without_waiting(const char* path)
{
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    int flags = fcntl(descriptor, F_GETFL);
    struct stat status;
    if (fstat(descriptor, &status) == 0 && !is_stream(status) && flags != -1)
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    return descriptor;
}

}  // namespace

void host_files_set_open_hook(HostOpenHook hook)
{
    open_hook = hook;
}

bool host_take_failed_open(std::string& path, int& error)
{
    if (failed_open_error == 0)
        return false;
    path = failed_open_path;
    error = failed_open_error;
    failed_open_error = 0;
    return true;
}

DosFile* host_open_memory_file(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr && size != 0)
        return nullptr;
    return new DosFile{nullptr, bytes, size, 0, {}};
}

DosFile* dos_open_read(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return open_failed("", ENOENT);
    if (int refused = open_hook != nullptr ? open_hook(path) : 0; refused != 0)
        return open_failed(path, refused);
    if (std::strcmp(path, STANDARD_INPUT_NAME) == 0)
        return open_stream(STDIN_FILENO, path);
    int descriptor = open_without_waiting(path);
    if (descriptor < 0)
        return open_failed(path, errno);
    struct stat status;
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        close(descriptor);
        return open_failed(path, error);
    }
    if (is_stream(status)) {
        DosFile* file = open_stream(descriptor, path);
        close(descriptor);
        return file;
    }
    FILE* stream = fdopen(descriptor, "rb");
    if (stream == nullptr) {
        int error = errno;
        close(descriptor);
        return open_failed(path, error);
    }
    failed_open_error = 0;
    return new DosFile{stream, nullptr, 0, 0, {}};
}

uint16_t dos_read(DosFile* file, void* buffer, uint16_t count)
{
    if (file == nullptr || buffer == nullptr)
        return 0;
    if (file->stream == nullptr)
        return read_memory(file, buffer, count);
    return uint16_t(std::fread(buffer, 1, count, file->stream));
}

int16_t dos_read_byte(DosFile* file)
{
    if (file == nullptr)
        return -1;
    if (file->stream == nullptr) {
        uint8_t byte;
        return read_memory(file, &byte, 1) == 1 ? int16_t(byte) : int16_t(-1);
    }
    int byte = std::fgetc(file->stream);
    return byte == EOF ? int16_t(-1) : int16_t(byte);
}

int32_t dos_tell(DosFile* file)
{
    if (file == nullptr)
        return -1;
    const int64_t position = file->stream == nullptr ? file->position : int64_t(ftello(file->stream));
    return position < 0 || position > INT32_MAX ? -1 : int32_t(position);
}

int32_t dos_seek(DosFile* file, int32_t offset, DosSeekOrigin origin)
{
    if (file == nullptr)
        return -1;
    if (file->stream == nullptr)
        return seek_memory(file, offset, origin);
    int whence = origin == DOS_SEEK_SET ? SEEK_SET : origin == DOS_SEEK_CUR ? SEEK_CUR
               : origin == DOS_SEEK_END ? SEEK_END : -1;
    if (whence < 0 || fseeko(file->stream, off_t(offset), whence) != 0)
        return -1;
    return dos_tell(file);
}

void dos_rewind(DosFile* file)
{
    if (file == nullptr)
        return;
    if (file->stream == nullptr)
        file->position = 0;
    else
        std::rewind(file->stream);
}

void dos_close(DosFile* file)
{
    if (file == nullptr)
        return;
    if (file->stream != nullptr)
        std::fclose(file->stream);
    delete file;
}
