// Directory search on Linux. A pattern is a directory part, taken as written,
// and a name part in which '*' matches any run of characters and '?' one
// character (one UTF-8 sequence). Letters match in either case, as on DOS
// (the directory part is the file system's, case sensitive). Only regular files are found (directories too when asked for);
// names beginning with '.' only when the pattern's name part does, or when
// hidden files are asked for.
#include "dos/dos.h"
#include "dos/host/name_match.h"

#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace {

// Longest single name a Linux file system holds.
constexpr size_t NAME_MAX_LENGTH = 255;

struct Search {
    DIR* directory;
    std::string directory_part;  // as written in the pattern, with its '/'
    std::string name_pattern;
    uint8_t attributes;
};

// Splits at the last '/': the directory part keeps it.
size_t name_start(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : size_t(slash - path + 1);
}

bool is_wanted(const Search& search, const char* name)
{
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    if (name[0] == '.' && search.name_pattern[0] != '.' && (search.attributes & DOS_ATTR_HIDDEN) == 0)
        return false;
    if (search.directory_part.size() + std::strlen(name) >= DOS_PATH_MAX)
        return false;  // the merged path would not fit the caller's buffers
    if (!name_matches(search.name_pattern.c_str(), name))
        return false;
    struct stat status;
    std::string path = search.directory_part + name;
    if (stat(path.c_str(), &status) != 0)
        return false;
    if (S_ISREG(status.st_mode))
        return true;
    return S_ISDIR(status.st_mode) && (search.attributes & DOS_ATTR_DIRECTORY) != 0;
}

void end_search(DosFindRecord* record)
{
    Search* search = static_cast<Search*>(record->search);
    if (search != nullptr) {
        closedir(search->directory);
        delete search;
    }
    record->search = nullptr;
}

}  // namespace

int dos_split_path(const char* path, DosPathParts* parts)
{
    if (path == nullptr || parts == nullptr)
        return 0;
    size_t length = std::strlen(path);
    size_t start = name_start(path);
    if (start >= DOS_PATH_MAX || length - start > NAME_MAX_LENGTH)
        return 0;
    parts->drive[0] = '\0';
    std::memcpy(parts->directory, path, start);
    parts->directory[start] = '\0';
    // The extension begins at the last dot of the name, unless that dot
    // begins the name (".hidden" is a name without an extension).
    const char* name = path + start;
    const char* dot = std::strrchr(name, '.');
    size_t name_length = dot == nullptr || dot == name ? length - start : size_t(dot - name);
    std::memcpy(parts->name, name, name_length);
    parts->name[name_length] = '\0';
    std::strcpy(parts->extension, name + name_length);
    return 1;
}

int dos_find_first(const char* pattern, uint8_t attributes, DosFindRecord* record)
{
    if (record == nullptr)
        return 0;
    record->search = nullptr;
    record->name[0] = '\0';
    if (pattern == nullptr)
        return 0;
    size_t start = name_start(pattern);
    size_t name_length = std::strlen(pattern + start);
    if (start >= DOS_PATH_MAX || name_length == 0 || name_length > NAME_MAX_LENGTH)
        return 0;
    std::string directory_part(pattern, start);
    DIR* directory = opendir(directory_part.empty() ? "." : directory_part.c_str());
    if (directory == nullptr)
        return 0;
    record->search = new Search{directory, directory_part, pattern + start, attributes};
    return dos_find_next(record);
}

int dos_find_next(DosFindRecord* record)
{
    if (record == nullptr || record->search == nullptr)
        return 0;
    Search* search = static_cast<Search*>(record->search);
    while (dirent* entry = readdir(search->directory)) {
        if (is_wanted(*search, entry->d_name)) {
            std::strcpy(record->name, entry->d_name);
            return 1;
        }
    }
    end_search(record);
    return 0;
}
