#include "dos/host/name_match.h"

namespace {

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The byte after the character that begins at text.
const char* next_character(const char* text)
{
    ++text;
    while (is_continuation(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

char folded(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

// Iterative matching with one backtrack point: the latest '*' and the name
// position it was last tried at. Linear in practice, never recursive.
bool name_matches(const char* pattern, const char* name)
{
    const char* star = nullptr;
    const char* star_name = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = ++pattern;
            star_name = name;
        } else if (*pattern == '?') {
            ++pattern;
            name = next_character(name);
        } else if (*pattern != '\0' && folded(*pattern) == folded(*name)) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star;
            star_name = next_character(star_name);
            name = star_name;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}
