// Files over stdio, opened read-only as raw bytes. Only regular files and
// devices open: a directory does not, as on DOS.
#include "dos/dos.h"

#include <cstdio>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct DosFile {
    FILE* stream;
};

DosFile* dos_open_read(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(descriptor);
        return nullptr;
    }
    FILE* stream = fdopen(descriptor, "rb");
    if (stream == nullptr) {
        close(descriptor);
        return nullptr;
    }
    return new DosFile{stream};
}

uint16_t dos_read(DosFile* file, void* buffer, uint16_t count)
{
    if (file == nullptr || buffer == nullptr)
        return 0;
    return uint16_t(std::fread(buffer, 1, count, file->stream));
}

int16_t dos_read_byte(DosFile* file)
{
    if (file == nullptr)
        return -1;
    int byte = std::fgetc(file->stream);
    return byte == EOF ? int16_t(-1) : int16_t(byte);
}

int32_t dos_tell(DosFile* file)
{
    if (file == nullptr)
        return -1;
    off_t position = ftello(file->stream);
    return position < 0 || position > INT32_MAX ? -1 : int32_t(position);
}

int32_t dos_seek(DosFile* file, int32_t offset, DosSeekOrigin origin)
{
    if (file == nullptr)
        return -1;
    int whence = origin == DOS_SEEK_SET ? SEEK_SET : origin == DOS_SEEK_CUR ? SEEK_CUR
               : origin == DOS_SEEK_END ? SEEK_END : -1;
    if (whence < 0 || fseeko(file->stream, off_t(offset), whence) != 0)
        return -1;
    return dos_tell(file);
}

void dos_rewind(DosFile* file)
{
    if (file != nullptr)
        std::rewind(file->stream);
}

void dos_close(DosFile* file)
{
    if (file == nullptr)
        return;
    std::fclose(file->stream);
    delete file;
}
