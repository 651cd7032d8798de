// Host-only control of the heap, for tests of the ways out when memory runs
// short.
#pragma once

#include <cstdint>

// After `allocations` more successful allocations (dos_malloc, dos_calloc,
// dos_realloc), every further one fails. A negative count never fails (the
// default).
void host_heap_fail_after(int32_t allocations);
