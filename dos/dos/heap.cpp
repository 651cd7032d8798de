// The heap: first fit over the memory from the end of the program to the
// top of its block (or of its 64 KB segment, see startup.S), with 32-bit
// offsets. Each block has a small header; free neighbours are merged while
// a request looks for room.
#include "dos/dos.h"
#include "dos/dos/heap_setup.h"

namespace {

// Blocks lie back to back from heap_start to heap_end, so a header's address plus its bytes gives
// the next header.
struct BlockHeader {
    uint32_t bytes;  // the whole block, header included
    uint32_t free;
};
constexpr uint32_t HEADER_BYTES = sizeof(BlockHeader);
constexpr uint32_t GRAIN = 8;
constexpr uint32_t SMALLEST_BLOCK = HEADER_BYTES + GRAIN;

uint8_t* heap_start = nullptr;
uint8_t* heap_end = nullptr;

BlockHeader* header_of(void* block)
{
    return reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(block) - HEADER_BYTES);
}

BlockHeader* next_header(BlockHeader* header)
{
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(header) + header->bytes);
}

bool inside_heap(const void* pointer)
{
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    return p >= heap_start + HEADER_BYTES && p < heap_end;
}

// Rounds the request up to whole grains and adds the header, so every block size stays a multiple
// of 8: 13 bytes become 16 + 8 = 24.
uint32_t block_bytes_for(uint32_t size)
{
    return HEADER_BYTES + (size + GRAIN - 1) / GRAIN * GRAIN;
}

void merge_free_followers(BlockHeader* header)
{
    for (;;) {
        BlockHeader* next = next_header(header);
        // A follower smaller than a header counts as damaged; with a size of 0, merging it would
        // never move on.
        if (reinterpret_cast<uint8_t*>(next) >= heap_end || !next->free || next->bytes < HEADER_BYTES)
            return;
        header->bytes += next->bytes;
    }
}

// Keeps `bytes` of the block and gives the rest back as a free block.
void split(BlockHeader* header, uint32_t bytes)
{
    // A remainder under 16 bytes stays with the block: cutting 16 from 24 would leave 8, room for
    // a header and no data.
    if (header->bytes - bytes < SMALLEST_BLOCK)
        return;
    BlockHeader* rest = reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(header) + bytes);
    rest->bytes = header->bytes - bytes;
    rest->free = 1;
    header->bytes = bytes;
}

void* refuse()
{
    dos_errno = DOS_ENOMEM;
    return nullptr;
}

}  // namespace

void dos_heap_setup(void* start, void* end)
{
    heap_start = static_cast<uint8_t*>(start);
    heap_end = static_cast<uint8_t*>(end);
    // Too little room for one block leaves an empty heap, where every walk ends at once and
    // requests are refused.
    if (uint32_t(heap_end - heap_start) < SMALLEST_BLOCK) {
        heap_end = heap_start;
        return;
    }
    BlockHeader* all = reinterpret_cast<BlockHeader*>(heap_start);
    // Rounded down to whole grains, and heap_end moves with it, so that the last block ends
    // exactly there: 100 bytes give 96.
    all->bytes = uint32_t(heap_end - heap_start) / GRAIN * GRAIN;
    all->free = 1;
    heap_end = heap_start + all->bytes;
}

DosHeapFigures dos_heap_figures()
{
    DosHeapFigures figures{uint32_t(heap_end - heap_start), 0, 0};
    // This walk merges nothing, so free neighbours count apart and largest_free can be below what
    // dos_malloc would find.
    for (uint8_t* p = heap_start; p + HEADER_BYTES <= heap_end;) {
        BlockHeader* header = reinterpret_cast<BlockHeader*>(p);
        if (header->bytes < HEADER_BYTES)
            break;
        if (header->free) {
            figures.free_bytes += header->bytes - HEADER_BYTES;
            if (header->bytes - HEADER_BYTES > figures.largest_free)
                figures.largest_free = header->bytes - HEADER_BYTES;
        }
        p += header->bytes;
    }
    return figures;
}

void* dos_malloc(uint32_t size)
{
    if (size > DOS_BLOCK_MAX)
        return refuse();
    uint32_t wanted = block_bytes_for(size);
    for (uint8_t* p = heap_start; p + HEADER_BYTES <= heap_end;) {
        BlockHeader* header = reinterpret_cast<BlockHeader*>(p);
        if (header->bytes < HEADER_BYTES)
            break;  // overwritten by someone: fail rather than loop for ever
        if (header->free) {
            merge_free_followers(header);
            if (header->bytes >= wanted) {
                split(header, wanted);
                header->free = 0;
                return p + HEADER_BYTES;
            }
        }
        p += header->bytes;
    }
    return refuse();
}

void* dos_calloc(uint32_t count, uint32_t size)
{
    // Dividing tests the product without letting it wrap in 32 bits.
    if (count != 0 && size > DOS_BLOCK_MAX / count)
        return refuse();
    uint32_t total = count * size;
    void* block = dos_malloc(total);
    if (block != nullptr)
        __builtin_memset(block, 0, total);
    return block;
}

void* dos_calloc_pointers(uint32_t count)
{
    // A pointer is DOS_POINTER_BYTES here: the table is a block like any
    // other, and a block's limit is the table's.
    return dos_calloc(count, sizeof(void*));
}

void dos_free(void* block)
{
    // Only marks the block; joining it with free neighbours waits until dos_malloc or dos_realloc
    // passes.
    if (block != nullptr && inside_heap(block))
        header_of(block)->free = 1;
}

void* dos_realloc(void* block, uint32_t size)
{
    if (block == nullptr)
        return dos_malloc(size);
    if (size > DOS_BLOCK_MAX || !inside_heap(block))
        return refuse();
    BlockHeader* header = header_of(block);
    uint32_t wanted = block_bytes_for(size);
    // Taking in the free blocks behind may let it grow in place. If that is not enough, they stay
    // part of this block.
    merge_free_followers(header);
    if (header->bytes >= wanted) {
        split(header, wanted);
        return block;
    }
    void* moved = dos_malloc(size);
    // The old block stays allocated with its contents untouched.
    if (moved == nullptr)
        return nullptr;
    // Copies all the old block holds, which fits: its size is below wanted, and the new block has
    // at least wanted bytes.
    __builtin_memcpy(moved, block, header->bytes - HEADER_BYTES);
    dos_free(block);
    return moved;
}
