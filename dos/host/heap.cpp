// The heap over malloc, with the DOS limit of one segment per block.
#include "dos/dos.h"
#include "dos/host/host_heap.h"

#include <cstdlib>

namespace {

int32_t allocations_left = -1;

// False when the test hook says this allocation fails.
bool allocation_allowed()
{
    if (allocations_left == 0)
        return false;
    if (allocations_left > 0)
        --allocations_left;
    return true;
}

void* refuse()
{
    dos_errno = DOS_ENOMEM;
    return nullptr;
}

// A zero-sized request still gets a block of its own, so null always
// means failure.
size_t host_size(uint32_t size)
{
    return size == 0 ? 1 : size;
}

}  // namespace

void host_heap_fail_after(int32_t allocations)
{
    allocations_left = allocations < 0 ? -1 : allocations;
}

void* dos_malloc(uint32_t size)
{
    if (size > DOS_BLOCK_MAX || !allocation_allowed())
        return refuse();
    void* block = std::malloc(host_size(size));
    return block != nullptr ? block : refuse();
}

void* dos_calloc(uint32_t count, uint32_t size)
{
    if (count != 0 && size > DOS_BLOCK_MAX / count)
        return refuse();
    uint32_t total = count * size;
    if (!allocation_allowed())
        return refuse();
    void* block = std::calloc(host_size(total), 1);
    return block != nullptr ? block : refuse();
}

void* dos_calloc_pointers(uint32_t count)
{
    if (count > DOS_POINTER_TABLE_MAX || !allocation_allowed())
        return refuse();
    void* block = std::calloc(host_size(uint32_t(count * sizeof(void*))), 1);
    return block != nullptr ? block : refuse();
}

void* dos_realloc(void* block, uint32_t size)
{
    if (size > DOS_BLOCK_MAX || !allocation_allowed())
        return refuse();
    void* resized = std::realloc(block, host_size(size));
    return resized != nullptr ? resized : refuse();
}

void dos_free(void* block)
{
    std::free(block);
}
