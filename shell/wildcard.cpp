#include "shell/wildcard.h"

#include "dos/dos.h"
#include "dos/text.h"

namespace {

constexpr int EXIT_NO_MEMORY = 255;

// The name storage: a chain of heap blocks, each filled with names (text
// and NUL) one behind the other, so the names are found again by walking
// from the first block. A chain, not one block, because a heap block holds
// at most DOS_BLOCK_MAX bytes and the names of thousands of matches do not
// fit one.
struct NameBlock {
    NameBlock* next;
    uint16_t capacity;  // bytes of names that follow the header
    uint16_t used;
};
constexpr uint16_t NAME_BLOCK_HEADER = uint16_t(sizeof(NameBlock));
constexpr uint16_t NAME_BLOCK_DEFAULT = 8192 - NAME_BLOCK_HEADER;
static_assert(NAME_BLOCK_DEFAULT + NAME_BLOCK_HEADER <= DOS_BLOCK_MAX);

// The new list holds name_count + 1 pointers in one heap block.
constexpr uint16_t NAME_COUNT_MAX = uint16_t(DOS_BLOCK_MAX / sizeof(char*) - 1);

NameBlock* pool_start = nullptr;
NameBlock* pool_end = nullptr;
uint16_t name_count = 1;
char** expanded_list = nullptr;

// The running directory search and its pattern's parts.
DOS_ABOVE_SEGMENT DosFindRecord find_record;
DOS_ABOVE_SEGMENT DosPathParts pattern_parts;
DOS_ABOVE_SEGMENT char match_path[DOS_PATH_MAX];

uint16_t bounded_length(const char* text, uint32_t limit)
{
    uint32_t length = 0;
    while (length < limit && text[length] != '\0')
        ++length;
    return uint16_t(length);
}

// drive + directory + the found name; null when it does not fit.
const char* merge_found_name()
{
    uint16_t drive = text_length(pattern_parts.drive);
    uint16_t directory = text_length(pattern_parts.directory);
    uint16_t name = text_length(find_record.name);
    if (uint32_t(drive) + directory + name >= DOS_PATH_MAX)
        return nullptr;
    mem_copy(match_path, pattern_parts.drive, drive);
    mem_copy(match_path + drive, pattern_parts.directory, directory);
    mem_copy(match_path + drive + directory, find_record.name, uint32_t(name) + 1);
    return match_path;
}

void free_name_storage()
{
    while (pool_start != nullptr) {
        NameBlock* next = pool_start->next;
        dos_free(pool_start);
        pool_start = next;
    }
    pool_end = nullptr;
}

[[noreturn]] void fail_no_memory(uint16_t* group_starts)
{
    dos_free(group_starts);
    free_name_storage();
    dos_errno = DOS_ENOMEM;
    dos_report_error("Glob");
    dos_exit(EXIT_NO_MEMORY);
}

char* block_names(NameBlock* block)
{
    return reinterpret_cast<char*>(block) + NAME_BLOCK_HEADER;
}

bool has_wildcard(const char* text)
{
    return text_contains(text, '*') || text_contains(text, '?');
}

// Heap sort of list[0..count): in place, no recursion, n log n.
void sift_down(char** list, uint16_t root, uint16_t count)
{
    for (;;) {
        uint32_t child = uint32_t(root) * 2 + 1;
        if (child >= count)
            return;
        if (child + 1 < count && compare_names(list[child], list[child + 1]) < 0)
            ++child;
        if (compare_names(list[root], list[child]) >= 0)
            return;
        char* swap = list[root];
        list[root] = list[child];
        list[child] = swap;
        root = uint16_t(child);
    }
}

void sort_names(char** list, uint16_t count)
{
    for (uint16_t i = count / 2; i > 0; --i)
        sift_down(list, uint16_t(i - 1), count);
    for (uint16_t end = count; end > 1; --end) {
        char* swap = list[0];
        list[0] = list[end - 1];
        list[end - 1] = swap;
        sift_down(list, 0, uint16_t(end - 1));
    }
}

// Points list[1..] at the stored names, in the order they were added.
void collect_names(char** list)
{
    uint16_t entry = 1;
    for (NameBlock* block = pool_start; block != nullptr; block = block->next)
        for (uint16_t offset = 0; offset < block->used; ++entry) {
            list[entry] = block_names(block) + offset;
            offset = uint16_t(offset + text_length(list[entry]) + 1);
        }
}

}  // namespace

int compare_names(const char* a, const char* b)
{
    return text_compare(a, b);
}

int append_name(const char* text)
{
    if (name_count >= NAME_COUNT_MAX)
        return 0;
    uint32_t size = uint32_t(bounded_length(text, DOS_BLOCK_MAX)) + 1;
    if (size + NAME_BLOCK_HEADER > DOS_BLOCK_MAX)
        return 0;
    if (pool_end == nullptr || uint32_t(pool_end->capacity - pool_end->used) < size) {
        uint16_t capacity = size > NAME_BLOCK_DEFAULT ? uint16_t(size) : NAME_BLOCK_DEFAULT;
        NameBlock* block = static_cast<NameBlock*>(dos_malloc(uint32_t(NAME_BLOCK_HEADER) + capacity));
        if (block == nullptr)
            return 0;
        block->next = nullptr;
        block->capacity = capacity;
        block->used = 0;
        if (pool_end != nullptr)
            pool_end->next = block;
        else
            pool_start = block;
        pool_end = block;
    }
    mem_copy(block_names(pool_end) + pool_end->used, text, size);
    pool_end->used = uint16_t(pool_end->used + size);
    ++name_count;
    return 1;
}

const char* find_first_match(const char* pattern, uint8_t attributes)
{
    // A pattern too long for the platform's parts matches nothing.
    if (!dos_split_path(pattern, &pattern_parts))
        return nullptr;
    if (!dos_find_first(pattern, attributes, &find_record))
        return nullptr;
    const char* path = merge_found_name();
    return path != nullptr ? path : find_next_match();
}

const char* find_next_match()
{
    while (dos_find_next(&find_record)) {
        const char* path = merge_found_name();
        if (path != nullptr)
            return path;
    }
    return nullptr;
}

int expand_one(const char* argument, uint8_t attributes)
{
    const char* match = has_wildcard(argument) ? find_first_match(argument, attributes) : nullptr;
    if (match == nullptr)
        return append_name(argument);
    for (; match != nullptr; match = find_next_match()) {
        if (!append_name(match)) {
            while (find_next_match() != nullptr) {
            }  // runs the search to its end, which closes it
            return 0;
        }
    }
    return 1;
}

void expand_arguments(int* argc, char*** argv, uint8_t attributes)
{
    int count = *argc;
    if (count < 1)
        return;
    pool_start = nullptr;
    pool_end = nullptr;
    name_count = 1;

    uint16_t* group_starts = nullptr;
    if (uint32_t(count) + 1 <= DOS_BLOCK_MAX / sizeof(uint16_t))
        group_starts = static_cast<uint16_t*>(dos_calloc(uint32_t(count) + 1, sizeof(uint16_t)));
    if (group_starts == nullptr)
        fail_no_memory(nullptr);

    char** old_list = *argv;
    for (int i = 1; i < count; ++i) {
        group_starts[i] = name_count;
        if (!expand_one(old_list[i], attributes))
            fail_no_memory(group_starts);
    }
    group_starts[count] = name_count;

    char** list = static_cast<char**>(dos_calloc(uint32_t(name_count) + 1, sizeof(char*)));
    if (list == nullptr)
        fail_no_memory(group_starts);
    list[0] = old_list[0];
    collect_names(list);
    for (int i = 1; i < count; ++i)
        sort_names(list + group_starts[i], uint16_t(group_starts[i + 1] - group_starts[i]));

    dos_free(group_starts);
    expanded_list = list;
    *argc = name_count;
    *argv = list;
}

void free_expanded_arguments()
{
    free_name_storage();
    dos_free(expanded_list);
    expanded_list = nullptr;
}
