// DMA transfers between host buffers and card memory: the 8237 side, split
// at 64 KB physical pages, and the card side, split at 256 KB card banks.
#pragma once

#include <cstdint>

#include "gf1/gf1.h"

// One 8237 channel: its ports and mode values, and the state of the
// transfer running on it. Ports and values are 16-bit fields of which only
// the low byte reaches the ports.
struct DmaChannel {
    uint16_t flags;  // DMA_BUSY, DMA_SPLIT
    uint16_t latch;  // the card's DMA latch code, 0 = the card cannot use it
    uint16_t mask_on;
    uint16_t mask_off;
    uint16_t page_port;
    uint16_t address_port;
    uint16_t count_port;
    uint16_t single_mask_port;
    uint16_t mode_port;
    uint16_t flipflop_port;
    uint16_t read_mode;   // memory to device: single transfer, increment, read
    uint16_t write_mode;  // device to memory
    uint8_t mode;         // the 8237 mode of the running transfer
    uint16_t page;
    uint16_t address;
    uint16_t next_page;     // the second part of a transfer split at a page
    uint16_t next_address;
    uint16_t next_count;    // count register value: units - 1
    uint8_t control;        // the request byte to re-issue for the second part
};

enum DmaChannelFlags : uint16_t {
    DMA_BUSY = 0x02,
    DMA_SPLIT = 0x04,
};

// Indexed by channel number; entry 0 is no channel.
constexpr uint8_t DMA_CHANNEL_COUNT = 8;
extern DmaChannel dma_channels[DMA_CHANNEL_COUNT];

// The channel's record, or null for 0 and channels outside the table.
DmaChannel* gf1_dma_channel(uint16_t channel);

// Channels 4..7 (the second 8237) move 16-bit words: counts are in words,
// so a transfer over them moves an even number of bytes.
bool gf1_dma_is_word_channel(uint16_t channel);

// Layer-wide transfer state.
enum Gf1DmaState : uint16_t {
    GF1_DMA_DRAM_RUNNING = 0x02,
    GF1_DMA_RECORD_RUNNING = 0x04,
    GF1_DMA_NOT_WAITED = 0x08,
};
extern uint16_t gf1_dma_state;

// Whether the card takes a 16-bit channel's DMA address in the 16-bit form
// (true until gf1_dma_learn_address_form finds otherwise).
extern bool gf1_dma_takes_16bit_form;
// Sends a few bytes by DMA to find that out; gf1_open calls it once the
// card's interrupts are on.
void gf1_dma_learn_address_form();

// 8237 mode numbers of gf1_dma_program.
enum Gf1DmaModeNumber : uint8_t {
    GF1_DMA_MODE_TO_HOST = 1,
    GF1_DMA_MODE_FROM_HOST = 2,
    GF1_DMA_MODE_TO_HOST_AUTO = 3,
    GF1_DMA_MODE_FROM_HOST_AUTO = 4,
};

// Results: GF1_OK, GF1_DMA_BUSY, GF1_DMA_NO_AUTO_SPLIT, GF1_DMA_TIMEOUT (with
// the wait flag, when no terminal count came in time; the transfer is then
// stopped), GF1_BAD_CONFIG (dma1 is no channel of the table).
Gf1Result gf1_dram_download(const void* buffer, uint8_t request, uint32_t address, uint16_t count,
                            bool wait);
Gf1Result gf1_dram_upload(void* buffer, uint8_t request, uint32_t address, uint16_t count,
                          bool wait);
Gf1Result gf1_dram_transfer(const void* buffer, uint16_t count, uint32_t address, uint8_t request,
                            bool wait);
Gf1Result gf1_dram_dma_start(const void* buffer, uint16_t count, uint32_t address,
                             uint8_t request, bool wait);
Gf1Result gf1_dma_program(const void* buffer, uint8_t mode_number, uint16_t count,
                          uint16_t channel);
void gf1_dma_next_part(DmaChannel& channel, uint8_t which);  // 0 card memory, 1 sampling
void gf1_dram_dma_go(uint8_t request);
void gf1_record_dma_go(uint8_t request);

// Waits, with interrupts enabled, until the card-memory transfer has ended.
// Gives up after GF1_DMA_WAIT_TICKS changes of the platform tick count (1.04
// to 1.10 s), stops the transfer and returns GF1_DMA_TIMEOUT.
constexpr uint16_t GF1_DMA_WAIT_TICKS = 20;
Gf1Result gf1_dma_wait();

void gf1_service_dma();
void gf1_dram_dma_stop();
void gf1_record_dma_stop();
uint16_t gf1_dram_dma_busy();  // DMA_BUSY while a card-memory transfer runs
