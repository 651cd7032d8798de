// Host-only: a module from a pipe, a FIFO or standard input, which cannot
// be read again nor seeked, is read whole into memory first and then
// loaded as a file in memory would be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The most a stream may bring. Every module the card can play is smaller:
// at most the card's 1 MB of samples beside the largest pattern data the
// formats can hold (an MTM's 65536 tracks of 192 bytes, 12.6 MB).
constexpr size_t MODULE_STREAM_MAX = 16u << 20;

// Called at every step of a wait for a stream (the host program ends the
// run there on a termination signal); null: nothing is called.
using HostWaitHook = void (*)();
void host_files_set_wait_hook(HostWaitHook hook);

// Reads `fd` to its end into `bytes`. While nothing comes, it says once
// that it waits for `name` (a notice), and a Ctrl-C ends the wait. Returns 0,
// or the errno for which it stopped: ECANCELED after a Ctrl-C, EFBIG for a
// stream longer than MODULE_STREAM_MAX.
int read_stream_whole(int fd, const char* name, std::vector<uint8_t>& bytes);
