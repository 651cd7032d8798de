/*
 * Checks the DOS heap calls at their size limits: what fits, what must fail and what a failure
 * leaves behind. A failure shows as a null return with DOS_ENOMEM in dos_errno, which keeps its
 * value between calls, so tests that check it first set DOS_EOK. The failure hook also outlasts
 * the call that sets it, and -1 switches it off again.
 */
#include "dos/dos.h"
#include "dos/host/host_heap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Heap, BlocksUpToTheSegmentLimit)
{
    void* largest = dos_malloc(DOS_BLOCK_MAX);
    ASSERT_NE(largest, nullptr);
    std::memset(largest, 0xAA, DOS_BLOCK_MAX);
    dos_free(largest);

    void* empty = dos_malloc(0);
    EXPECT_NE(empty, nullptr);  // null always means failure
    dos_free(empty);
    dos_free(nullptr);
}

struct TooLarge {
    const char* name;
    uint32_t count, size;  // count 0: dos_malloc(size)
};

TEST(Heap, LargerRequestsFailWithNoMemory)
{
    // In 32 bits, 0x10000 * 0x10000 wraps to 0 and 0x80000001 * 2 wraps to 2, so a limit check on
    // the wrapped product would let both through.
    const TooLarge cases[] = {
        {"malloc_one_past", 0, DOS_BLOCK_MAX + 1},
        {"malloc_huge", 0, 0xFFFFFFFFu},
        {"calloc_product_one_past", 256, 256},
        {"calloc_product_wraps_to_zero", 0x10000, 0x10000},
        {"calloc_product_wraps_small", 0x80000001u, 2},
    };
    for (const TooLarge& c : cases) {
        SCOPED_TRACE(c.name);
        dos_errno = DOS_EOK;
        void* block = c.count == 0 ? dos_malloc(c.size) : dos_calloc(c.count, c.size);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(dos_errno, DOS_ENOMEM);
        dos_free(block);
    }
}

TEST(Heap, CallocZeroesUpToTheLimit)
{
    auto* block = static_cast<unsigned char*>(dos_calloc(255, 257));  // 65535 bytes
    ASSERT_NE(block, nullptr);
    for (uint32_t i = 0; i < 255u * 257u; ++i)
        ASSERT_EQ(block[i], 0) << i;
    dos_free(block);
}

// As many pointers as a block holds on DOS, where a pointer takes 4 bytes,
// however wide the host's are.
TEST(Heap, PointerTablesTakeWhatABlockOfDosPointersHolds)
{
    auto** table = static_cast<void**>(dos_calloc_pointers(DOS_POINTER_TABLE_MAX));
    ASSERT_NE(table, nullptr);
    for (uint32_t i = 0; i < DOS_POINTER_TABLE_MAX; ++i)
        ASSERT_EQ(table[i], nullptr) << i;
    // The last slot must hold a full host pointer, so a block sized at 4 bytes per entry would be
    // overrun here on a 64-bit host.
    table[DOS_POINTER_TABLE_MAX - 1] = table;
    dos_free(table);

    dos_errno = DOS_EOK;
    EXPECT_EQ(dos_calloc_pointers(DOS_POINTER_TABLE_MAX + 1), nullptr);
    EXPECT_EQ(dos_errno, DOS_ENOMEM);
    // With a count of 0 the very next allocation fails, even for one pointer.
    host_heap_fail_after(0);
    EXPECT_EQ(dos_calloc_pointers(1), nullptr);
    host_heap_fail_after(-1);
}

TEST(Heap, ReallocKeepsContentsAndLeavesTheBlockOnFailure)
{
    auto* block = static_cast<char*>(dos_malloc(6));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "plink", 6);
    char* grown = static_cast<char*>(dos_realloc(block, 40000));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "plink");
    EXPECT_EQ(dos_realloc(grown, DOS_BLOCK_MAX + 1), nullptr);
    EXPECT_STREQ(grown, "plink");  // still ours, unchanged
    char* fresh = static_cast<char*>(dos_realloc(nullptr, 10));
    EXPECT_NE(fresh, nullptr);
    dos_free(fresh);
    dos_free(grown);
}

TEST(Heap, TestHookFailsAfterTheGivenCount)
{
    host_heap_fail_after(2);
    void* first = dos_malloc(10);
    void* second = dos_calloc(2, 5);
    dos_errno = DOS_EOK;
    void* third = dos_malloc(10);
    // The first two allocations used up the count, so this fails as well; first keeps its block
    // and is still freed below.
    void* fourth = dos_realloc(first, 20);
    host_heap_fail_after(-1);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_EQ(fourth, nullptr);
    EXPECT_EQ(dos_errno, DOS_ENOMEM);
    void* again = dos_malloc(10);
    EXPECT_NE(again, nullptr);
    dos_free(first);
    dos_free(second);
    dos_free(again);
}

}  // namespace
