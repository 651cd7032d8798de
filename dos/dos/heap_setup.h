// The DOS edition's own view of the heap: its setting up at start, and its
// figures for the memory probe.
#pragma once

#include <cstdint>

void dos_heap_setup(void* start, void* end);

struct DosHeapFigures {
    uint32_t total_bytes;
    uint32_t free_bytes;
    uint32_t largest_free;
};
DosHeapFigures dos_heap_figures();
