// Two Intel 8237A DMA controllers with the PC/AT page registers: channels
// 0-3 move bytes (ports 00h-0Fh), channels 4-7 move 16-bit words (ports
// C0h-DEh, word addresses and word counts); page registers 81h-8Fh.
//
// A device asks for one transfer unit at a time (dma_channel_ready,
// dma_channel_step); the controller gives the unit's physical address and
// counts. At terminal count the channel reloads (auto-initialise) or masks
// itself, and its status bit is set until the status register is read.
#pragma once

#include <cstdint>

namespace machine {

struct Dma8237Channel {
    uint16_t base_address = 0, base_count = 0;
    uint16_t address = 0, count = 0;
    uint8_t mode = 0;
    uint8_t page = 0;
    bool masked = true;
};

struct Dma8237 {
    Dma8237Channel channels[4];
    bool flip_flop_high = false;  // next address/count byte is the high byte
    uint8_t status = 0;           // bits 0-3 terminal count reached
    uint8_t command = 0;
};

struct DmaControllers {
    Dma8237 byte_controller;  // channels 0-3
    Dma8237 word_controller;  // channels 4-7
    uint8_t page_registers[16] = {};  // ports 80h-8Fh as written
};

constexpr uint8_t DMA_MODE_TYPE_MASK = 0x0C;
constexpr uint8_t DMA_MODE_WRITE = 0x04;  // device to memory
constexpr uint8_t DMA_MODE_READ = 0x08;   // memory to device
constexpr uint8_t DMA_MODE_AUTO_INIT = 0x10;
constexpr uint8_t DMA_MODE_DECREMENT = 0x20;

void dma_reset(DmaControllers& dma);
bool dma_write(DmaControllers& dma, uint16_t port, uint8_t value);
bool dma_read(DmaControllers& dma, uint16_t port, uint8_t& value);

Dma8237Channel& dma_channel(DmaControllers& dma, uint8_t channel);
// Unmasked (so the device's request is served).
bool dma_channel_ready(DmaControllers& dma, uint8_t channel);
// Physical address of the channel's current unit (a byte, or the low byte
// of a word on channels 4-7).
uint32_t dma_unit_address(DmaControllers& dma, uint8_t channel);
// Counts one unit done; returns true at terminal count.
bool dma_channel_step(DmaControllers& dma, uint8_t channel);
// Counts `units` units at once that end short of the terminal count and of
// the end of the 64 KB page: the address counts up by them, the count down.
void dma_channel_advance(DmaControllers& dma, uint8_t channel, uint32_t units);

}  // namespace machine
