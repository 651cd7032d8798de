/*
 * Hands environment lookups to the C library.
 */
#include "dos/dos.h"

#include <cstdlib>

bool dos_command_line_cut()
{
    return false;
}

const char* dos_getenv(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    // The caller must not free this string.
    return std::getenv(name);
}
