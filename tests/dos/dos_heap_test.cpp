// The DOS edition's heap (dos/dos/heap.cpp) run on the host over a buffer of
// its own: it is plain C++, and a fault in it would corrupt a DOS run in
// ways DOSBox shows only as a hang. Its functions carry the host heap's
// names, so its source is compiled here inside a namespace of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/dos.h"

namespace dos_edition {
#include "dos/dos/heap.cpp"
}

namespace {

namespace heap = dos_edition;

constexpr size_t ARENA_BYTES = 256 * 1024;

class DosHeap : public ::testing::Test {
protected:
    void SetUp() override
    {
        arena.assign(ARENA_BYTES, 0xEE);
        heap::dos_heap_setup(arena.data(), arena.data() + arena.size());
        dos_errno = DOS_EOK;
    }

    bool inside_arena(const void* block, size_t bytes) const
    {
        const uint8_t* p = static_cast<const uint8_t*>(block);
        return p >= arena.data() && p + bytes <= arena.data() + arena.size();
    }

    alignas(16) std::vector<uint8_t> arena;
};

TEST_F(DosHeap, BlocksLieInsideTheArenaWithoutOverlapping)
{
    struct Block { uint8_t* at; uint32_t bytes; };
    std::vector<Block> blocks;
    for (uint32_t size : {1u, 0u, 7u, 8u, 9u, 1000u, 65535u, 3u, 40000u}) {
        uint8_t* block = static_cast<uint8_t*>(heap::dos_malloc(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_TRUE(inside_arena(block, size));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        std::memset(block, int(blocks.size()), size);
        blocks.push_back({block, size});
    }
    std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.at < b.at; });
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_LE(blocks[i - 1].at + blocks[i - 1].bytes, blocks[i].at);
    for (const Block& block : blocks)
        for (uint32_t i = 0; i < block.bytes; ++i)
            ASSERT_EQ(block.at[i], block.at[0]) << "a neighbour wrote into this block";
}

// Freed neighbours merge again: after a run of small blocks is given back,
// one request of their whole size fits where they were.
TEST_F(DosHeap, FreedNeighboursServeALargerRequest)
{
    std::vector<void*> small;
    for (int i = 0; i < 8; ++i)
        small.push_back(heap::dos_malloc(1000));
    void* fence = heap::dos_malloc(16);
    for (void* block : small)
        heap::dos_free(block);
    void* large = heap::dos_malloc(7000);
    EXPECT_EQ(large, small.front());
    EXPECT_LT(static_cast<uint8_t*>(large), static_cast<uint8_t*>(fence));
}

TEST_F(DosHeap, FailuresLeaveErrnoAndTheBlockAlone)
{
    EXPECT_EQ(heap::dos_malloc(DOS_BLOCK_MAX + 1), nullptr);
    EXPECT_EQ(dos_errno, DOS_ENOMEM);
    EXPECT_EQ(heap::dos_calloc(2, 40000), nullptr);
    EXPECT_EQ(heap::dos_calloc(0x10000, 0x10001), nullptr) << "the product must not wrap";

    // Full to the last byte: a block boxed in by its neighbour cannot grow.
    std::vector<void*> fill;
    for (uint32_t size : {60000u, 1000u, 8u})
        while (void* block = heap::dos_malloc(size))
            fill.push_back(block);
    ASSERT_FALSE(fill.empty());
    dos_errno = DOS_EOK;
    std::memset(fill.front(), 0x5A, 60000);
    EXPECT_EQ(heap::dos_realloc(fill.front(), 65000), nullptr);
    EXPECT_EQ(dos_errno, DOS_ENOMEM);
    EXPECT_EQ(static_cast<uint8_t*>(fill.front())[59999], 0x5A);
}

TEST_F(DosHeap, ReallocKeepsTheContents)
{
    uint8_t* block = static_cast<uint8_t*>(heap::dos_malloc(100));
    for (int i = 0; i < 100; ++i)
        block[i] = uint8_t(i);
    void* blocker = heap::dos_malloc(8);
    // Boxed in by the next block: it moves.
    uint8_t* moved = static_cast<uint8_t*>(heap::dos_realloc(block, 5000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(moved[i], i);
    // Followed by free room: it grows in place, and shrinks in place.
    EXPECT_EQ(heap::dos_realloc(moved, 20000), moved);
    EXPECT_EQ(heap::dos_realloc(moved, 50), moved);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(moved[i], i);
    // The room given back by the move and the shrink is free again.
    EXPECT_EQ(heap::dos_malloc(64), block);
    heap::dos_free(blocker);
}

TEST_F(DosHeap, FiguresCountWhatIsFree)
{
    heap::DosHeapFigures empty = heap::dos_heap_figures();
    EXPECT_LE(empty.total_bytes, ARENA_BYTES);
    EXPECT_EQ(empty.free_bytes, empty.largest_free);
    void* block = heap::dos_calloc(1, 30000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(block)[29999], 0);
    heap::DosHeapFigures used = heap::dos_heap_figures();
    EXPECT_LE(used.free_bytes + 30000, empty.free_bytes);
    heap::dos_free(block);
    heap::dos_malloc(8);  // a request merges the freed block with the rest
    EXPECT_GE(heap::dos_heap_figures().largest_free + 64, empty.largest_free);
}

}  // namespace
