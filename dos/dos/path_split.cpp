// The DOS path split (fnsplit): drive, directory, name and extension, within
// DOS's limits.
#include "dos/dos.h"

namespace {

// DOS's limits (fnsplit's): "C:", 66 characters of directory, 8.3 names.
constexpr uint16_t DIRECTORY_MAX = 66;
constexpr uint16_t BASE_NAME_MAX = 8;
constexpr uint16_t EXTENSION_MAX = 4;  // with its dot

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

bool copy_part(char* target, const char* from, uint16_t length, uint16_t limit)
{
    if (length > limit)
        return false;
    for (uint16_t i = 0; i < length; ++i)
        target[i] = from[i];
    target[length] = '\0';
    return true;
}

}  // namespace

int dos_split_path(const char* path, DosPathParts* parts)
{
    if (path == nullptr || parts == nullptr)
        return 0;
    uint16_t drive = path[0] != '\0' && path[1] == ':' ? 2 : 0;
    uint16_t name_start = drive;
    uint16_t length = drive;
    for (; path[length] != '\0'; ++length)
        if (is_separator(path[length]))
            name_start = uint16_t(length + 1);
    // The extension begins at the last dot of the name, unless the name is
    // all dots ("." and "..").
    uint16_t extension_start = length;
    bool only_dots = true;
    for (uint16_t i = name_start; i < length; ++i) {
        if (path[i] == '.')
            extension_start = i;
        else
            only_dots = false;
    }
    if (only_dots)
        extension_start = length;
    return copy_part(parts->drive, path, drive, DOS_DRIVE_MAX - 1) &&
           copy_part(parts->directory, path + drive, uint16_t(name_start - drive), DIRECTORY_MAX) &&
           copy_part(parts->name, path + name_start, uint16_t(extension_start - name_start), BASE_NAME_MAX) &&
           copy_part(parts->extension, path + extension_start, uint16_t(length - extension_start),
                     EXTENSION_MAX);
}
