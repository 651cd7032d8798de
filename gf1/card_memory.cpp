// Card memory manager: a free list of card-memory blocks whose links live
// inside the free blocks themselves. No block crosses a 256 KB bank.
#include "gf1/gf1.h"

uint32_t gf1_free_list;

namespace {

constexpr uint32_t BANK_SIZE = 0x40000;
constexpr uint32_t BANK_BLOCK_SIZE = BANK_SIZE - gf1_mem_bottom;  // 0x3FFE0
constexpr uint32_t LARGEST_REQUEST = 0xFFFFFFFF - (GF1_BLOCK_GRANULE - 1);
constexpr uint32_t KB = 1024;

// Banks above the first, from the top down, as gf1_mem_init hands them back.
constexpr uint32_t UPPER_BANKS[] = {0xC0000, 0x80000, 0x40000};

uint32_t round_up(uint32_t size)
{
    return (size + GF1_BLOCK_GRANULE - 1) & ~(GF1_BLOCK_GRANULE - 1);
}

uint32_t field(uint32_t block, Gf1FreeBlockField f)
{
    return gf1_peek_long(block + f);
}

void set_field(uint32_t block, Gf1FreeBlockField f, uint32_t value)
{
    gf1_poke_long(block + f, value);
}

void unlink(uint32_t block)
{
    uint32_t next = field(block, GF1_BLOCK_NEXT);
    uint32_t prev = field(block, GF1_BLOCK_PREV);
    if (next != 0)
        set_field(next, GF1_BLOCK_PREV, prev);
    if (prev != 0)
        set_field(prev, GF1_BLOCK_NEXT, next);
    else
        gf1_free_list = next;
}

void insert_before(uint32_t address, uint32_t size, uint32_t b)
{
    uint32_t prev = field(b, GF1_BLOCK_PREV);
    if (prev != 0)
        set_field(prev, GF1_BLOCK_NEXT, address);
    else
        gf1_free_list = address;
    set_field(address, GF1_BLOCK_NEXT, b);
    set_field(address, GF1_BLOCK_PREV, prev);
    set_field(address, GF1_BLOCK_SIZE, size);
    set_field(b, GF1_BLOCK_PREV, address);
}

void append_after(uint32_t address, uint32_t size, uint32_t b)
{
    set_field(b, GF1_BLOCK_NEXT, address);
    set_field(address, GF1_BLOCK_NEXT, 0);
    set_field(address, GF1_BLOCK_PREV, b);
    set_field(address, GF1_BLOCK_SIZE, size);
}

}  // namespace

uint32_t gf1_peek_long(uint32_t address)
{
    uint32_t value = 0;
    for (uint8_t i = 0; i < 4; ++i)
        value |= uint32_t(gf1_peek(gf1_base_port, address + i)) << (8 * i);
    return value;
}

void gf1_poke_long(uint32_t address, uint32_t value)
{
    for (uint8_t i = 0; i < 4; ++i)
        gf1_poke(gf1_base_port, address + i, uint8_t(value >> (8 * i)));
}

// One block first, then, with more than one bank, every bank handed back on
// its own with 32 bytes kept out at its start: blocks of different banks
// are then never neighbours and never merge.
uint16_t gf1_mem_init()
{
    uint16_t kb = gf1_dram_size();
    uint32_t total = uint32_t(kb) * KB;
    uint32_t length = total - GF1_BLOCK_GRANULE - gf1_mem_bottom;

    gf1_free_list = gf1_mem_bottom;
    set_field(gf1_mem_bottom, GF1_BLOCK_NEXT, 0);
    set_field(gf1_mem_bottom, GF1_BLOCK_PREV, 0);
    set_field(gf1_mem_bottom, GF1_BLOCK_SIZE, length);

    if (length > BANK_SIZE) {
        uint32_t whole;
        gf1_mem_alloc(length, &whole);
        for (uint32_t bank : UPPER_BANKS)
            if (length > bank)
                gf1_mem_free(BANK_BLOCK_SIZE, bank + gf1_mem_bottom);
        gf1_mem_free(BANK_SIZE - gf1_mem_bottom, gf1_mem_bottom);
    }
    return kb;
}

// First fit; the allocation is the top end of the block, so the block keeps
// its place in the list unless it is used up.
Gf1Result gf1_mem_alloc(uint32_t size, uint32_t* where)
{
    if (size > LARGEST_REQUEST)
        return GF1_NO_MEMORY;  // would round past 32 bits
    size = round_up(size);
    for (uint32_t b = gf1_free_list; b != 0; b = field(b, GF1_BLOCK_NEXT)) {
        uint32_t block_size = field(b, GF1_BLOCK_SIZE);
        if (block_size < size)
            continue;
        uint32_t rest = block_size - size;
        if (rest < GF1_BLOCK_HEADER_SIZE) {
            unlink(b);
            *where = b;
        } else {
            set_field(b, GF1_BLOCK_SIZE, rest);
            *where = b + rest;
        }
        return GF1_OK;
    }
    return GF1_NO_MEMORY;
}

// Into the list in address order, then merged with its neighbours.
Gf1Result gf1_mem_free(uint32_t size, uint32_t address)
{
    size = round_up(size);
    if (gf1_free_list == 0) {
        set_field(address, GF1_BLOCK_NEXT, 0);
        set_field(address, GF1_BLOCK_PREV, 0);
        set_field(address, GF1_BLOCK_SIZE, size);
        gf1_free_list = address;
        gf1_mem_coalesce();
        return GF1_OK;
    }
    for (uint32_t b = gf1_free_list; b != 0;) {
        if (address < b) {
            insert_before(address, size, b);
            gf1_mem_coalesce();
            return GF1_OK;
        }
        uint32_t next = field(b, GF1_BLOCK_NEXT);
        if (next == 0) {
            append_after(address, size, b);
            gf1_mem_coalesce();
            return GF1_OK;
        }
        b = next;
    }
    return GF1_FREE_FAILED;
}

void gf1_mem_coalesce()
{
    uint32_t b = gf1_free_list;
    while (b != 0) {
        uint32_t next = field(b, GF1_BLOCK_NEXT);
        uint32_t size = field(b, GF1_BLOCK_SIZE);
        if (next == 0 || b + size != next) {
            b = next;
            continue;
        }
        uint32_t after = field(next, GF1_BLOCK_NEXT);
        set_field(b, GF1_BLOCK_SIZE, size + field(next, GF1_BLOCK_SIZE));
        set_field(b, GF1_BLOCK_NEXT, after);
        if (after != 0)
            set_field(after, GF1_BLOCK_PREV, b);
    }
}

uint32_t gf1_mem_largest_free()
{
    uint32_t largest = 0;
    for (uint32_t b = gf1_free_list; b != 0; b = field(b, GF1_BLOCK_NEXT)) {
        uint32_t size = field(b, GF1_BLOCK_SIZE);
        if (size > largest)
            largest = size;
    }
    return largest;
}
