// The command tail's words; see command_tail.h.
#include "dos/dos/command_tail.h"

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

int split_command_tail(char* tail, uint16_t length, char** argv, bool* cut)
{
    uint16_t i = 0;
    while (i < length && tail[i] != '\r')
        ++i;
    tail[i] = '\0';
    *cut = false;
    // A full tail that ends in a blank ended with its last word.
    if (i >= FULL_TAIL && !is_blank(tail[i - 1])) {
        *cut = true;
        while (i > 0 && !is_blank(tail[i - 1]))
            tail[--i] = '\0';
    }
    int argc = 1;
    for (char* p = tail; *p != '\0' && argc <= TAIL_WORDS_MAX;) {
        while (is_blank(*p))
            *p++ = '\0';
        if (*p == '\0')
            break;
        argv[argc++] = p;
        while (*p != '\0' && !is_blank(*p))
            ++p;
    }
    argv[argc] = nullptr;
    return argc;
}
