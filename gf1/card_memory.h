// Card memory manager: a free list of card-memory blocks whose links live
// inside the free blocks themselves. No block crosses a 256 KB bank.
#pragma once

#include <cstdint>

#include "gf1/gf1.h"

// Header of a free block, at its own card address; 32-bit little-endian.
enum Gf1FreeBlockField : uint8_t {
    GF1_BLOCK_NEXT = 0,  // next free block (higher address), 0 = last
    GF1_BLOCK_PREV = 4,  // previous free block (lower address), 0 = first
    GF1_BLOCK_SIZE = 8,  // bytes, header included
};
constexpr uint32_t GF1_BLOCK_HEADER_SIZE = 12;
constexpr uint32_t GF1_BLOCK_GRANULE = 32;  // every size is rounded up to this

// Bytes at the start of card memory (and of every further bank) that are
// never handed out: reset parks the voices there.
constexpr uint32_t gf1_mem_bottom = 32;

extern uint32_t gf1_free_list;  // first free block, 0 = none

uint32_t gf1_peek_long(uint32_t address);
void gf1_poke_long(uint32_t address, uint32_t value);

uint16_t gf1_mem_init();  // card memory in KB
// The caller frees a block with the size it allocated it with.
Gf1Result gf1_mem_alloc(uint32_t size, uint32_t* where);  // GF1_OK or GF1_NO_MEMORY
Gf1Result gf1_mem_free(uint32_t size, uint32_t address);  // GF1_OK or GF1_FREE_FAILED
void gf1_mem_coalesce();
uint32_t gf1_mem_largest_free();
