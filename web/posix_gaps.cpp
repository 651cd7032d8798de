// What emscripten's C library declares but does not provide, and the host
// edition's code calls.
#include <fcntl.h>

#include <cerrno>

// Space reserved ahead for a file: the page's memory file system has no use
// for it, and says so as a file system without it does (the WAV writer then
// no longer asks).
extern "C" int fallocate(int, int, off_t, off_t)
{
    errno = EOPNOTSUPP;
    return -1;
}
