/*
 * Keeps the register state of two DMA controllers and their shared page registers, and moves no
 * data itself. Port accesses are tried against the page registers first, then decoded to one
 * controller and a register number common to both. On the device side, a unit's address has to be
 * taken before the channel is stepped, because stepping moves or reloads it. Both sides work on
 * the same channel records, so a port write takes effect at the next unit.
 */
#include "machine/dma8237.h"

namespace machine {
namespace {

// Page register port (offset from 80h) of each channel.
constexpr uint8_t PAGE_PORT_OF_CHANNEL[8] = {0x7, 0x3, 0x1, 0x2, 0xF, 0xB, 0x9, 0xA};

struct Decoded {
    Dma8237* controller;
    uint8_t first_channel;  // 0 or 4
    uint8_t reg;            // 0..15 in the 8237's own numbering
};

bool decode(DmaControllers& dma, uint16_t port, Decoded& out)
{
    if (port <= 0x0F) {
        out = {&dma.byte_controller, 0, uint8_t(port)};
        return true;
    }
    // The word controller's registers lie two ports apart, so D4h becomes register 10; odd ports
    // are left unclaimed.
    if (port >= 0xC0 && port <= 0xDF && (port & 1) == 0) {
        out = {&dma.word_controller, 4, uint8_t((port - 0xC0) >> 1)};
        return true;
    }
    return false;
}

// Replaces one half of the field, low byte first after a clear. The flip-flop is shared by the
// controller's four channels and by reads, so an unpaired access swaps the halves of the next one.
void write_word_byte(Dma8237& controller, uint16_t& field, uint8_t value)
{
    if (controller.flip_flop_high)
        field = uint16_t((field & 0x00FF) | (value << 8));
    else
        field = uint16_t((field & 0xFF00) | value);
    controller.flip_flop_high = !controller.flip_flop_high;
}

uint8_t read_word_byte(Dma8237& controller, uint16_t field)
{
    uint8_t value = controller.flip_flop_high ? uint8_t(field >> 8) : uint8_t(field);
    controller.flip_flop_high = !controller.flip_flop_high;
    return value;
}

// Masks the channels but leaves their addresses, counts and modes as they were.
void master_clear(Dma8237& controller)
{
    for (Dma8237Channel& channel : controller.channels)
        channel.masked = true;
    controller.flip_flop_high = false;
    controller.status = 0;
    controller.command = 0;
}

void write_register(Dma8237& controller, uint8_t reg, uint8_t value)
{
    if (reg < 8) {
        // Registers 0-7 pair up by channel, address then count: register 5 is channel 2's count.
        Dma8237Channel& channel = controller.channels[reg >> 1];
        if (reg & 1) {
            write_word_byte(controller, channel.base_count, value);
            // The current value follows the base after each byte, so a half-written pair already
            // shows in it.
            channel.count = channel.base_count;
        } else {
            write_word_byte(controller, channel.base_address, value);
            channel.address = channel.base_address;
        }
        return;
    }
    switch (reg) {
    case 8: controller.command = value; break;
    case 9: break;  // software requests: not modelled
    // Bits 0-1 choose the channel and bit 2 its new mask: 05h masks channel 1, 01h unmasks it.
    case 10: controller.channels[value & 3].masked = (value & 0x04) != 0; break;
    case 11: controller.channels[value & 3].mode = value; break;
    case 12: controller.flip_flop_high = false; break;
    case 13: master_clear(controller); break;
    case 14:
        for (Dma8237Channel& channel : controller.channels)
            channel.masked = false;
        break;
    case 15:
        for (int i = 0; i < 4; ++i)
            controller.channels[i].masked = (value >> i) & 1;
        break;
    }
}

uint8_t read_register(Dma8237& controller, uint8_t reg)
{
    if (reg < 8) {
        Dma8237Channel& channel = controller.channels[reg >> 1];
        return read_word_byte(controller, (reg & 1) ? channel.count : channel.address);
    }
    if (reg == 8) {
        uint8_t status = controller.status;
        controller.status = 0;  // reading clears the terminal-count bits
        return status;
    }
    return 0xFF;
}

Dma8237& controller_of(DmaControllers& dma, uint8_t channel)
{
    return channel < 4 ? dma.byte_controller : dma.word_controller;
}

}  // namespace

void dma_reset(DmaControllers& dma)
{
    dma = DmaControllers{};
}

bool dma_write(DmaControllers& dma, uint16_t port, uint8_t value)
{
    if (port >= 0x80 && port <= 0x8F) {
        dma.page_registers[port - 0x80] = value;
        return true;
    }
    Decoded decoded;
    if (!decode(dma, port, decoded))
        return false;
    write_register(*decoded.controller, decoded.reg, value);
    return true;
}

// Returns false with `value` untouched when the port belongs to neither controller nor the page
// registers.
bool dma_read(DmaControllers& dma, uint16_t port, uint8_t& value)
{
    if (port >= 0x80 && port <= 0x8F) {
        value = dma.page_registers[port - 0x80];
        return true;
    }
    Decoded decoded;
    if (!decode(dma, port, decoded))
        return false;
    value = read_register(*decoded.controller, decoded.reg);
    return true;
}

Dma8237Channel& dma_channel(DmaControllers& dma, uint8_t channel)
{
    return controller_of(dma, channel).channels[channel & 3];
}

bool dma_channel_ready(DmaControllers& dma, uint8_t channel)
{
    // The range test comes first because the lookup keeps only two bits of the number, so 8 would
    // pass for channel 4.
    return channel < 8 && !dma_channel(dma, channel).masked;
}

// The channel must be below 8, as it indexes the page table unchecked. With page 05h and address
// 1234h, channel 1 gives 51234h and channel 5 gives 42468h.
uint32_t dma_unit_address(DmaControllers& dma, uint8_t channel)
{
    const Dma8237Channel& state = dma_channel(dma, channel);
    uint8_t page = dma.page_registers[PAGE_PORT_OF_CHANNEL[channel]];
    if (channel < 4)
        return (uint32_t(page) << 16) | state.address;
    // Word channels address 128 KB pages: page bit 0 is not used.
    return (uint32_t(page & 0xFE) << 16) | (uint32_t(state.address) << 1);
}

bool dma_channel_step(DmaControllers& dma, uint8_t channel)
{
    Dma8237& controller = controller_of(dma, channel);
    Dma8237Channel& state = controller.channels[channel & 3];
    if (state.mode & DMA_MODE_DECREMENT)
        --state.address;
    else
        ++state.address;
    // The test sees the count before it drops, so a programmed count of N moves N + 1 units and 0
    // still moves one.
    if (state.count-- != 0)
        return false;
    controller.status |= uint8_t(1u << (channel & 3));
    if (state.mode & DMA_MODE_AUTO_INIT) {
        state.address = state.base_address;
        state.count = state.base_count;
    } else {
        // Without auto-initialise the count has wrapped to FFFFh here, and the mask keeps the
        // channel from being ready until it is unmasked again.
        state.masked = true;
    }
    return true;
}

// Never raises terminal count, reloads or looks at the decrement bit, so the caller has to keep
// the run within those limits.
void dma_channel_advance(DmaControllers& dma, uint8_t channel, uint32_t units)
{
    Dma8237Channel& state = controller_of(dma, channel).channels[channel & 3];
    state.address = uint16_t(state.address + units);
    state.count = uint16_t(state.count - units);
}

}  // namespace machine
