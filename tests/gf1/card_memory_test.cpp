// The card memory free list, read back from card memory itself.
#include <gtest/gtest.h>

#include "gf1_fixture.h"

namespace gf1_test {
namespace {

// Checks the card memory allocator by comparing its free list with expected address and size pairs
// after set-ups, allocations and frees. The list is walked in card memory itself from
// gf1_free_list, so a damaged node shows even when the return codes look right. init() must come
// before the allocations, and calling it again within a test starts over with a fresh list. The
// last test leaves the list aside and checks the byte order of long values.
struct Block {
    uint32_t address, size;
    bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Block& b)
{
    return out << std::hex << "{0x" << b.address << ", 0x" << b.size << "}";
}

// Walks the list in card memory, checking the back links on the way.
std::vector<Block> free_blocks()
{
    std::vector<Block> blocks;
    uint32_t prev = 0;
    // A free block holds its own node: the next address at offset 0, the previous one at 4 and the
    // size at 8. Address 0 can end the list both ways because no block starts below 0x20.
    for (uint32_t b = gf1_free_list; b != 0; b = card_long(b)) {
        EXPECT_EQ(card_long(b + 4), prev) << "back link of " << std::hex << b;
        blocks.push_back({b, card_long(b + 8)});
        prev = b;
        // Stops after 1001 blocks, so a list that loops back on itself fails the comparison
        // instead of hanging the test.
        if (blocks.size() > 1000)
            break;
    }
    return blocks;
}

class CardMemoryTest : public CardTest {
protected:
    void init(uint16_t kb)
    {
        use_card(card_config(kb));
        ASSERT_EQ(gf1_mem_init(), kb);
    }
};

TEST_F(CardMemoryTest, InitLeavesOneBlockPerBankWithTheBankStartsKeptOut)
{
    // A bank is 0x40000 bytes and loses its first 0x20, which leaves 0x3FFE0. The 256 KB card
    // gives up its last 0x20 as well: 0x20 + 0x3FFC0 ends at 0x3FFE0.
    struct Case {
        uint16_t kb;
        std::vector<Block> blocks;
    } cases[] = {
        {256, {{0x20, 0x3FFC0}}},
        {512, {{0x20, 0x3FFE0}, {0x40020, 0x3FFE0}}},
        {768, {{0x20, 0x3FFE0}, {0x40020, 0x3FFE0}, {0x80020, 0x3FFE0}}},
        {1024, {{0x20, 0x3FFE0}, {0x40020, 0x3FFE0}, {0x80020, 0x3FFE0}, {0xC0020, 0x3FFE0}}},
    };
    for (const Case& c : cases) {
        init(c.kb);
        EXPECT_EQ(free_blocks(), c.blocks) << c.kb << " KB";
        EXPECT_EQ(gf1_mem_largest_free(), c.blocks[0].size);
    }
}

TEST_F(CardMemoryTest, AllocationTakesTheTopOfTheFirstBlockThatFits)
{
    init(512);
    uint32_t a = 0;
    ASSERT_EQ(gf1_mem_alloc(1, &a), GF1_OK);
    EXPECT_EQ(a, 0x3FFE0u);
    EXPECT_EQ(free_blocks(), (std::vector<Block>{{0x20, 0x3FFC0}, {0x40020, 0x3FFE0}}));

    init(512);
    ASSERT_EQ(gf1_mem_alloc(0x3FFE0, &a), GF1_OK);
    EXPECT_EQ(a, 0x20u);
    EXPECT_EQ(gf1_free_list, 0x40020u);
    EXPECT_EQ(free_blocks(), (std::vector<Block>{{0x40020, 0x3FFE0}}));
    ASSERT_EQ(gf1_mem_alloc(0x100, &a), GF1_OK);
    EXPECT_EQ(a, 0x40020u + 0x3FFE0 - 0x100);
}

TEST_F(CardMemoryTest, SizesAreRoundedUpTo32Bytes)
{
    struct Case {
        uint32_t size, taken;
    } cases[] = {{1, 32}, {31, 32}, {32, 32}, {33, 64}, {520, 544}, {0x3FFC1, 0x3FFE0}};
    for (const Case& c : cases) {
        init(512);
        uint32_t a = 0;
        ASSERT_EQ(gf1_mem_alloc(c.size, &a), GF1_OK) << c.size;
        EXPECT_EQ(a, 0x20u + 0x3FFE0 - c.taken) << c.size;
        // The free is given the unrounded size and must round it as the allocation did. For 33,
        // giving back 32 bytes instead of 64 would leave a gap in the list compared next.
        EXPECT_EQ(gf1_mem_free(c.size, a), GF1_OK);
        EXPECT_EQ(free_blocks(), (std::vector<Block>{{0x20, 0x3FFE0}, {0x40020, 0x3FFE0}})) << c.size;
    }
}

TEST_F(CardMemoryTest, RequestsLargerThanABankFailOnEveryCard)
{
    for (uint16_t kb : {256, 512, 768, 1024}) {
        init(kb);
        auto before = free_blocks();
        uint32_t a = 0x12345;
        EXPECT_EQ(gf1_mem_alloc(0x3FFE1, &a), GF1_NO_MEMORY) << kb;
        // Rounded up to 32 bytes this size wraps to 0 in 32 bits, so it must not pass for a tiny
        // request.
        EXPECT_EQ(gf1_mem_alloc(0xFFFFFFF0u, &a), GF1_NO_MEMORY) << kb;
        EXPECT_EQ(a, 0x12345u);
        EXPECT_EQ(free_blocks(), before);
    }
    init(256);
    uint32_t a = 0;
    EXPECT_EQ(gf1_mem_alloc(0x3FFE0, &a), GF1_NO_MEMORY);
    EXPECT_EQ(gf1_mem_alloc(0x3FFC0, &a), GF1_OK);
    EXPECT_EQ(gf1_free_list, 0u);
    EXPECT_EQ(gf1_mem_alloc(1, &a), GF1_NO_MEMORY);
}

TEST_F(CardMemoryTest, FreedBlocksMergeWithTheirNeighboursButNotAcrossBanks)
{
    init(512);
    uint32_t a, b, c;
    ASSERT_EQ(gf1_mem_alloc(0x1000, &a), GF1_OK);  // top of bank 0
    ASSERT_EQ(gf1_mem_alloc(0x1000, &b), GF1_OK);  // below a
    ASSERT_EQ(gf1_mem_alloc(0x1000, &c), GF1_OK);  // below b
    ASSERT_EQ(b, a - 0x1000);
    ASSERT_EQ(c, b - 0x1000);

    // b alone: a hole between c and a.
    ASSERT_EQ(gf1_mem_free(0x1000, b), GF1_OK);
    EXPECT_EQ(free_blocks(), (std::vector<Block>{{0x20, c - 0x20}, {b, 0x1000}, {0x40020, 0x3FFE0}}));
    // a starts where the hole ends: they merge.
    ASSERT_EQ(gf1_mem_free(0x1000, a), GF1_OK);
    EXPECT_EQ(free_blocks(), (std::vector<Block>{{0x20, c - 0x20}, {b, 0x2000}, {0x40020, 0x3FFE0}}));
    // c ends where the hole starts and starts where the first block ends:
    // all of bank 0 is one block again, bank 1 stays apart.
    ASSERT_EQ(gf1_mem_free(0x1000, c), GF1_OK);
    EXPECT_EQ(free_blocks(), (std::vector<Block>{{0x20, 0x3FFE0}, {0x40020, 0x3FFE0}}));
}

TEST_F(CardMemoryTest, FreeingTheOnlyBlockOfAnEmptyBankRestoresIt)
{
    init(512);
    uint32_t first, second;
    ASSERT_EQ(gf1_mem_alloc(0x3FFE0, &first), GF1_OK);
    ASSERT_EQ(gf1_mem_alloc(0x3FFE0, &second), GF1_OK);
    EXPECT_EQ(gf1_free_list, 0u);
    // Bank 1 goes back first, into an empty list. Bank 0 must then be linked in ahead of it as the
    // new head, since the list is in address order.
    ASSERT_EQ(gf1_mem_free(0x3FFE0, second), GF1_OK);
    EXPECT_EQ(free_blocks(), (std::vector<Block>{{0x40020, 0x3FFE0}}));
    ASSERT_EQ(gf1_mem_free(0x3FFE0, first), GF1_OK);
    EXPECT_EQ(free_blocks(), (std::vector<Block>{{0x20, 0x3FFE0}, {0x40020, 0x3FFE0}}));
}

TEST_F(CardMemoryTest, BlocksStayInsideOneBankAndApart)
{
    init(1024);
    std::vector<std::pair<uint32_t, uint32_t>> taken;
    // First fit puts the first three sizes in banks 0, 1 and 2. 0x18000 still fits in bank 1,
    // 0x28000 opens bank 3, and 0x10000 follows it there because bank 0 has just 0xFFE0 bytes
    // left.
    for (uint32_t size : {0x30000u, 0x20000u, 0x3FFE0u, 0x18000u, 0x28000u, 0x10000u}) {
        uint32_t a = 0;
        ASSERT_EQ(gf1_mem_alloc(size, &a), GF1_OK) << std::hex << size;
        // Shifting by 18 gives the bank number. The last byte is tested, not the end, because a
        // block that fills its bank ends exactly where the next bank starts.
        EXPECT_EQ(a >> 18, (a + size - 1) >> 18) << std::hex << a << " + " << size;
        EXPECT_GE(a % 0x40000, 0x20u);
        for (auto [other, other_size] : taken)
            EXPECT_TRUE(a + size <= other || other + other_size <= a);
        taken.push_back({a, size});
    }
}

TEST_F(CardMemoryTest, LongValuesAreLittleEndian)
{
    gf1_base_port = BASE;
    gf1_poke_long(0x1000, 0x12345678);
    EXPECT_EQ(card_bytes(0x1000, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(gf1_peek_long(0x1000), 0x12345678u);
}

}  // namespace
}  // namespace gf1_test
