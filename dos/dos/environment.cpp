// The environment from the PSP's environment segment: "NAME=value" strings
// ending in an empty one. The block lies outside the program's segment, so
// the first lookup copies it into the heap and every value points there.
#include "dos/dos.h"
#include "dos/dos/real_mode.h"

namespace {

constexpr uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr uint16_t ENVIRONMENT_MAX = 0x8000;  // DOS's limit for the block

const char* environment_copy = nullptr;

uint16_t environment_length(uint16_t segment)
{
    uint16_t at = 0;
    while (at + 1 < ENVIRONMENT_MAX && (far_read8(segment, at) != 0 || far_read8(segment, uint16_t(at + 1)) != 0))
        ++at;
    return uint16_t(at + 2);
}

uint16_t environment_segment()
{
    return far_read16(program_segment(), PSP_ENVIRONMENT);
}

const char* copy_environment()
{
    uint16_t segment = environment_segment();
    if (segment == 0)
        return nullptr;
    uint16_t length = environment_length(segment);
    char* copy = static_cast<char*>(dos_malloc(length));
    if (copy == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < length; ++i)
        copy[i] = char(far_read8(segment, i));
    copy[length - 2] = '\0';
    copy[length - 1] = '\0';
    return copy;
}

// The value when entry is "name=value", else null.
const char* value_of(const char* entry, const char* name)
{
    while (*name != '\0' && *entry == *name) {
        ++entry;
        ++name;
    }
    return *name == '\0' && *entry == '=' ? entry + 1 : nullptr;
}

}  // namespace

const char* dos_getenv(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    if (environment_copy == nullptr)
        environment_copy = copy_environment();
    if (environment_copy == nullptr)
        return nullptr;
    for (const char* entry = environment_copy; *entry != '\0';) {
        const char* value = value_of(entry, name);
        if (value != nullptr)
            return value;
        while (*entry != '\0')
            ++entry;
        ++entry;
    }
    return nullptr;
}

// Behind the block's empty string DOS 3 and later put a count and the
// program's full path.
void dos_program_path(char* target, uint16_t capacity)
{
    uint16_t segment = environment_segment();
    if (segment == 0)
        return;
    uint16_t at = environment_length(segment);
    if (far_read16(segment, at) == 0)
        return;
    at = uint16_t(at + 2);
    uint16_t i = 0;
    for (; i + 1 < capacity && far_read8(segment, uint16_t(at + i)) != 0; ++i)
        target[i] = char(far_read8(segment, uint16_t(at + i)));
    if (i > 0)
        target[i] = '\0';
}
