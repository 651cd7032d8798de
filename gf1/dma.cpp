// DMA transfers between host buffers and card memory: the 8237 side, split
// at 64 KB physical pages, and the card side, split at 256 KB card banks.
#include "gf1/gf1.h"
#include "gf1/platform/platform.h"

namespace {

// Channels 1..3 are on the 8-bit 8237, 4..7 on the 16-bit one, which counts
// in words. The transfer state starts at 0.
constexpr DmaChannel DMA_CHANNEL_TABLE[DMA_CHANNEL_COUNT] = {
    {},
    {0, 1, 0x05, 0x01, 0x83, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x49, 0x45, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0x06, 0x02, 0x81, 0x04, 0x05, 0x0A, 0x0B, 0x0C, 0x4A, 0x46, 0, 0, 0, 0, 0, 0, 0},
    {0, 2, 0x07, 0x03, 0x82, 0x06, 0x07, 0x0A, 0x0B, 0x0C, 0x4B, 0x47, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0x04, 0x00, 0x8F, 0xC0, 0xC2, 0xD4, 0xD6, 0xD8, 0x48, 0x44, 0, 0, 0, 0, 0, 0, 0},
    {0, 3, 0x05, 0x01, 0x8B, 0xC4, 0xC6, 0xD4, 0xD6, 0xD8, 0x49, 0x45, 0, 0, 0, 0, 0, 0, 0},
    {0, 4, 0x06, 0x02, 0x89, 0xC8, 0xCA, 0xD4, 0xD6, 0xD8, 0x4A, 0x46, 0, 0, 0, 0, 0, 0, 0},
    {0, 5, 0x07, 0x03, 0x8A, 0xCC, 0xCE, 0xD4, 0xD6, 0xD8, 0x4B, 0x47, 0, 0, 0, 0, 0, 0, 0},
};

}  // namespace

DmaChannel dma_channels[DMA_CHANNEL_COUNT] = {
    DMA_CHANNEL_TABLE[0], DMA_CHANNEL_TABLE[1], DMA_CHANNEL_TABLE[2], DMA_CHANNEL_TABLE[3],
    DMA_CHANNEL_TABLE[4], DMA_CHANNEL_TABLE[5], DMA_CHANNEL_TABLE[6], DMA_CHANNEL_TABLE[7],
};

uint16_t gf1_dma_state;
bool gf1_dma_takes_16bit_form = true;

namespace {

constexpr uint8_t FIRST_WORD_CHANNEL = 4;
constexpr uint8_t AUTO_INIT_MODE = 0x10;
constexpr uint8_t CARD_DMA_START = 0x01;
constexpr uint8_t CARD_DMA_WORD_CHANNEL = 0x04;
constexpr uint8_t CARD_DMA_TC_IRQ = 0x20;
constexpr uint8_t CARD_DMA_TC_PENDING = 0x40;
constexpr uint8_t DRAM_REQUEST_BITS = 0xC2;    // 16-bit data, invert, direction
constexpr uint8_t RECORD_REQUEST_BITS = 0x82;
constexpr uint8_t CARD_BANK_SHIFT = 18;        // 256 KB
constexpr uint8_t DMA_ADDRESS_SHIFT = 4;
constexpr uint32_t PAGE_BYTES = 0x10000;       // the 8237's physical page

bool crosses_page(uint32_t physical, uint16_t count)
{
    return count > 0 && (physical / PAGE_BYTES) != ((physical + count - 1) / PAGE_BYTES);
}

Gf1Result program_8237(uint32_t physical, uint8_t mode_number, uint16_t count, uint16_t channel);

constexpr bool dma_table_is_consistent()
{
    for (uint8_t c = 1; c < DMA_CHANNEL_COUNT; ++c) {
        const DmaChannel& d = DMA_CHANNEL_TABLE[c];
        bool word = c >= FIRST_WORD_CHANNEL;
        if (d.mask_on != (4 | (c & 3)) || d.mask_off != (c & 3) || d.read_mode != (0x48 | (c & 3))
            || d.write_mode != (0x44 | (c & 3)) || d.single_mask_port != (word ? 0xD4 : 0x0A)
            || d.mode_port != (word ? 0xD6 : 0x0B) || d.flipflop_port != (word ? 0xD8 : 0x0C))
            return false;
    }
    return true;
}
static_assert(dma_table_is_consistent());

void out_low_byte(uint16_t port, uint16_t value)
{
    platform_out8(port, uint8_t(value));
}

void out_word_as_bytes(uint16_t port, uint16_t value)
{
    platform_out8(port, uint8_t(value));
    platform_out8(port, uint8_t(value >> 8));
}

uint8_t mode_for(const DmaChannel& c, uint8_t mode_number)
{
    switch (mode_number) {
    case GF1_DMA_MODE_TO_HOST: return uint8_t(c.write_mode);
    case GF1_DMA_MODE_FROM_HOST: return uint8_t(c.read_mode);
    case GF1_DMA_MODE_TO_HOST_AUTO: return uint8_t(c.write_mode | AUTO_INIT_MODE);
    default: return uint8_t(c.read_mode | AUTO_INIT_MODE);
    }
}

uint8_t card_dma_control(uint8_t request, uint8_t request_bits, uint16_t channel)
{
    uint8_t control = uint8_t((request & request_bits) | CARD_DMA_START | CARD_DMA_TC_IRQ);
    if (gf1_dma_is_word_channel(channel))
        control |= CARD_DMA_WORD_CHANNEL;
    return control;
}

uint8_t read_and_acknowledge(uint8_t reg)
{
    PlatformInterruptsOff off;
    return gf1_read8(reg);
}

// The terminal count of one channel: either the second part of a page split
// follows, or the transfer is over.
void end_of_part(uint16_t channel_number, uint8_t which, uint16_t running_bit,
                 void (*callback)())
{
    DmaChannel* c = gf1_dma_channel(channel_number);
    if (c == nullptr)
        return;
    if (c->flags & DMA_SPLIT) {
        gf1_dma_next_part(*c, which);
        return;
    }
    c->flags &= uint16_t(~DMA_BUSY);
    gf1_dma_state &= uint16_t(~running_bit);
    callback();
}

void stop_card_side(uint8_t reg, uint16_t channel_number, uint16_t running_bit)
{
    PlatformInterruptsOff off;
    uint8_t control = gf1_read8(reg);
    gf1_write8(reg, control & uint8_t(~CARD_DMA_START));
    DmaChannel* c = gf1_dma_channel(channel_number);
    if (c != nullptr) {
        platform_out8(c->single_mask_port, uint8_t(c->mask_on));
        // Idle again: neither busy nor waiting for a second part, so a late
        // terminal count cannot start one.
        c->flags &= uint16_t(~(DMA_BUSY | DMA_SPLIT));
    }
    gf1_dma_state &= uint16_t(~running_bit);
}

}  // namespace

bool gf1_dma_is_word_channel(uint16_t channel)
{
    return channel >= FIRST_WORD_CHANNEL;
}

DmaChannel* gf1_dma_channel(uint16_t channel)
{
    return channel >= 1 && channel < DMA_CHANNEL_COUNT ? &dma_channels[channel] : nullptr;
}

Gf1Result gf1_dram_download(const void* buffer, uint8_t request, uint32_t address, uint16_t count,
                            bool wait)
{
    return gf1_dram_transfer(buffer, count, address, request & uint8_t(~DMA_TO_HOST), wait);
}

// On the host edition the buffer must lie in the machine's conventional
// memory: any other buffer is read through a bounce copy, which the card
// cannot write back into.
Gf1Result gf1_dram_upload(void* buffer, uint8_t request, uint32_t address, uint16_t count,
                          bool wait)
{
    return gf1_dram_transfer(buffer, count, address, request | DMA_TO_HOST, wait);
}

// The card's DMA address cannot carry from one 256 KB bank into the next, so
// a transfer across a bank boundary becomes two.
Gf1Result gf1_dram_transfer(const void* buffer, uint16_t count, uint32_t address, uint8_t request,
                            bool wait)
{
    if (count == 0)
        return GF1_OK;  // the 8237 would read its count register as 65536
    uint32_t end = address + count - 1;
    if ((address >> CARD_BANK_SHIFT) == (end >> CARD_BANK_SHIFT))
        return gf1_dram_dma_start(buffer, count, address, request, wait);

    uint32_t bank = (end >> CARD_BANK_SHIFT) << CARD_BANK_SHIFT;
    uint16_t first = uint16_t(bank - address);
    uint16_t second = uint16_t(count - first);
    Gf1Result r = gf1_dram_dma_start(buffer, first, address, request, wait);
    if (r != GF1_OK)
        return r;
    if (!wait) {
        r = gf1_dma_wait();
        if (r != GF1_OK)
            return r;
    }
    return gf1_dram_dma_start(static_cast<const uint8_t*>(buffer) + first, second, bank, request,
                              wait);
}

namespace {

uint8_t mode_number_for(uint8_t request)
{
    if (request & DMA_TO_HOST)
        return (request & DMA_AUTO_INIT) ? GF1_DMA_MODE_TO_HOST_AUTO : GF1_DMA_MODE_TO_HOST;
    return (request & DMA_AUTO_INIT) ? GF1_DMA_MODE_FROM_HOST_AUTO : GF1_DMA_MODE_FROM_HOST;
}

// One transfer from the 8237's physical address to one card address.
Gf1Result start_at(uint32_t physical, uint16_t count, uint32_t address, uint8_t request, bool wait)
{
    uint16_t channel = gf1_config.dma1;
    uint8_t mode_number = mode_number_for(request);
    request &= uint8_t(~DMA_AUTO_INIT);

    Gf1Result r = program_8237(physical, mode_number, count, channel);
    if (r != GF1_OK)
        return r;

    bool form = gf1_dma_is_word_channel(channel) && gf1_dma_takes_16bit_form;
    uint32_t a = form ? gf1_address_16bit(address) : address;
    {
        PlatformInterruptsOff off;
        gf1_write16(GF1_DMA_ADDRESS, uint16_t(a >> DMA_ADDRESS_SHIFT));
    }
    gf1_dma_state |= GF1_DMA_DRAM_RUNNING;
    dma_channels[channel].control = request;
    gf1_dram_dma_go(request);

    if (wait)
        return gf1_dma_wait();
    gf1_dma_state |= GF1_DMA_NOT_WAITED;
    return GF1_OK;
}

// Register 0x42 holds a card address over 16 (of its 16-bit form on a
// 16-bit channel), so a transfer can start only every 16 bytes of card
// memory (every 32 on a 16-bit channel).
uint16_t card_address_step(uint16_t channel)
{
    return gf1_dma_is_word_channel(channel) ? 2 << DMA_ADDRESS_SHIFT : 1 << DMA_ADDRESS_SHIFT;
}

// Bytes between card and host through the DRAM port. On the way to the
// card the top bit of each sample is flipped on request, as the card's DMA
// flips it: every byte of 8-bit data, the odd bytes of 16-bit data.
void move_by_port(uint8_t* host, uint16_t count, uint32_t address, uint8_t request)
{
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t at = address + i;
        if (request & DMA_TO_HOST) {
            host[i] = gf1_peek(gf1_config.port, at);
            continue;
        }
        bool top_byte = (request & DMA_16BIT_DATA) == 0 || (at & 1) != 0;
        uint8_t flip = (request & DMA_INVERT_MSB) != 0 && top_byte ? 0x80 : 0;
        gf1_poke(gf1_config.port, at, uint8_t(host[i] ^ flip));
    }
}

// A buffer that crosses a 64 KB physical page goes as two transfers, one on
// each side of the page end, and each sets its own card address: the card
// need not carry its DMA address on from one 8237 transfer to the next
// (DOSBox's card starts every request at register 0x42 again). As a part can
// only start at a step of card addresses, the bytes from the last step
// before the page end to the first one after it go through the DRAM port.
Gf1Result send_around_page_end(uint8_t* buffer, uint32_t physical, uint16_t count, uint32_t address,
                               uint8_t request, bool wait)
{
    uint16_t step = card_address_step(gf1_config.dma1);
    uint16_t to_page_end = uint16_t(PAGE_BYTES - (physical & (PAGE_BYTES - 1)));
    uint16_t first = uint16_t(to_page_end & ~(step - 1));
    uint16_t second = uint16_t(first + step < count ? first + step : count);
    move_by_port(buffer + first, uint16_t(second - first), address + first, request);
    if (first == 0 && second == count) {
        gf1_call_dram_dma_callback();  // as the terminal count would
        return GF1_OK;
    }
    if (first > 0) {
        bool last = second == count;
        Gf1Result r = start_at(physical, first, address, request, last ? wait : true);
        if (r != GF1_OK || last)
            return r;
    }
    return start_at(physical + second, uint16_t(count - second), address + second, request, wait);
}

}  // namespace

// A card-to-host transfer writes into the buffer, which gf1_dram_upload
// passed as writable.
Gf1Result gf1_dram_dma_start(const void* buffer, uint16_t count, uint32_t address,
                             uint8_t request, bool wait)
{
    const DmaChannel* c = gf1_dma_channel(gf1_config.dma1);
    if (c == nullptr)
        return GF1_BAD_CONFIG;
    if (c->flags & DMA_BUSY)
        return GF1_DMA_BUSY;  // before any byte goes through the DRAM port
    uint32_t physical = platform_physical_address(buffer, count);
    if (crosses_page(physical, count) && (request & DMA_AUTO_INIT) == 0)
        return send_around_page_end(static_cast<uint8_t*>(const_cast<void*>(buffer)), physical, count,
                                    address, request, wait);
    return start_at(physical, count, address, request, wait);
}

Gf1Result gf1_dma_program(const void* buffer, uint8_t mode_number, uint16_t count,
                          uint16_t channel)
{
    return program_8237(platform_physical_address(buffer, count), mode_number, count, channel);
}

namespace {

// A buffer that crosses a 64 KB physical page goes as two 8237 transfers:
// up to the page end now, the rest from the terminal-count interrupt.
Gf1Result program_8237(uint32_t phys, uint8_t mode_number, uint16_t count, uint16_t channel)
{
    DmaChannel* c = gf1_dma_channel(channel);
    if (c == nullptr)
        return GF1_BAD_CONFIG;
    if (c->flags & DMA_BUSY)
        return GF1_DMA_BUSY;
    c->flags |= DMA_BUSY;

    uint32_t last = phys + count - 1;
    uint16_t page = uint16_t(phys >> 16);
    uint16_t last_page = uint16_t(last >> 16);
    uint32_t units = count;
    if (gf1_dma_is_word_channel(channel)) {
        phys >>= 1;
        last >>= 1;
        units >>= 1;
    }
    uint16_t addr = uint16_t(phys);
    uint16_t last_addr = uint16_t(last);

    if (page != last_page) {
        c->flags |= DMA_SPLIT;
        c->next_page = last_page;
        if (gf1_dma_is_word_channel(channel)) {
            c->next_address = (last_page & 1) ? 0x8000 : 0;
            last_addr &= 0x7FFF;
        } else {
            c->next_address = 0;
        }
        c->next_count = last_addr;
        units = units - last_addr - 1;
    } else {
        c->flags &= uint16_t(~DMA_SPLIT);
    }

    if (mode_number == GF1_DMA_MODE_TO_HOST_AUTO && (c->flags & DMA_SPLIT)) {
        c->flags &= uint16_t(~DMA_BUSY);
        return GF1_DMA_NO_AUTO_SPLIT;
    }

    c->page = page;
    c->address = addr;
    c->mode = mode_for(*c, mode_number);

    out_low_byte(c->single_mask_port, c->mask_on);
    out_low_byte(c->mode_port, c->mode);
    platform_out8(c->flipflop_port, 0);
    out_word_as_bytes(c->address_port, addr);
    out_low_byte(c->page_port, page);
    platform_out8(c->flipflop_port, 0);
    out_word_as_bytes(c->count_port, uint16_t(units - 1));
    out_low_byte(c->single_mask_port, c->mask_off);
    return GF1_OK;
}

}  // namespace

// The second 8237 part of a sampling transfer, or of an auto-initialising
// one into card memory (the only card-memory transfers still split here):
// only the 8237 is programmed again, the card's address carries on.
void gf1_dma_next_part(DmaChannel& c, uint8_t which)
{
    c.flags &= uint16_t(~DMA_SPLIT);
    out_low_byte(c.single_mask_port, c.mask_on);
    platform_out8(c.flipflop_port, 0);
    out_word_as_bytes(c.address_port, c.next_address);
    out_low_byte(c.page_port, c.next_page);
    out_low_byte(c.mode_port, c.mode);
    platform_out8(c.flipflop_port, 0);
    out_word_as_bytes(c.count_port, c.next_count);
    out_low_byte(c.single_mask_port, c.mask_off);
    if (which == 1)
        gf1_record_dma_go(c.control);
    else
        gf1_dram_dma_go(c.control);
}

void gf1_dram_dma_go(uint8_t request)
{
    PlatformInterruptsOff off;
    gf1_write8(GF1_DMA_CONTROL, card_dma_control(request, DRAM_REQUEST_BITS, gf1_config.dma1));
}

void gf1_record_dma_go(uint8_t request)
{
    PlatformInterruptsOff off;
    gf1_write8(GF1_SAMPLING_CONTROL,
               card_dma_control(request, RECORD_REQUEST_BITS, gf1_config.dma2));
}

// Counting changes of the tick count, rather than subtracting, keeps the
// limit right when the count restarts at midnight.
Gf1Result gf1_dma_wait()
{
    gf1_dma_state &= uint16_t(~GF1_DMA_NOT_WAITED);
    PlatformInterruptState saved = platform_disable_interrupts();
    platform_enable_interrupts();
    uint32_t last_tick = platform_ticks();
    uint16_t ticks_seen = 0;
    while ((gf1_dma_state & GF1_DMA_DRAM_RUNNING) && ticks_seen < GF1_DMA_WAIT_TICKS) {
        platform_idle();
        uint32_t tick = platform_ticks();
        if (tick != last_tick) {
            last_tick = tick;
            ++ticks_seen;
        }
    }
    bool ended = (gf1_dma_state & GF1_DMA_DRAM_RUNNING) == 0;
    platform_restore_interrupts(saved);
    if (ended)
        return GF1_OK;
    gf1_dram_dma_stop();
    return GF1_DMA_TIMEOUT;
}

void gf1_service_dma()
{
    if (read_and_acknowledge(GF1_DMA_CONTROL) & CARD_DMA_TC_PENDING)
        end_of_part(gf1_config.dma1, 0, GF1_DMA_DRAM_RUNNING, gf1_call_dram_dma_callback);
    if (read_and_acknowledge(GF1_SAMPLING_CONTROL) & CARD_DMA_TC_PENDING)
        end_of_part(gf1_config.dma2, 1, GF1_DMA_RECORD_RUNNING, gf1_call_record_dma_callback);
}

void gf1_dram_dma_stop()
{
    stop_card_side(GF1_DMA_CONTROL, gf1_config.dma1, GF1_DMA_DRAM_RUNNING);
}

void gf1_record_dma_stop()
{
    stop_card_side(GF1_SAMPLING_CONTROL, gf1_config.dma2, GF1_DMA_RECORD_RUNNING);
}

uint16_t gf1_dram_dma_busy()
{
    const DmaChannel* c = gf1_dma_channel(gf1_config.dma1);
    return c != nullptr ? uint16_t(c->flags & DMA_BUSY) : 0;
}

namespace {

// A place in the first bank whose 16-bit form lies elsewhere in it, and a
// pattern that no cleared memory holds.
constexpr uint32_t FORM_TEST_ADDRESS = 0x40;
constexpr uint16_t FORM_TEST_BYTES = 32;

// Both places cleared, so that only the transfer can put the pattern there.
// (They lie in what gf1_mem_init then hands out as free memory.)
void clear_form_test_places()
{
    uint32_t form_address = gf1_address_16bit(FORM_TEST_ADDRESS);
    for (uint16_t i = 0; i < FORM_TEST_BYTES; ++i) {
        gf1_poke(gf1_config.port, FORM_TEST_ADDRESS + i, 0);
        gf1_poke(gf1_config.port, form_address + i, 0);
    }
}

bool card_holds_pattern(uint32_t address, const uint8_t* pattern)
{
    for (uint16_t i = 0; i < FORM_TEST_BYTES; ++i)
        if (gf1_peek(gf1_config.port, address + i) != pattern[i])
            return false;
    return true;
}

}  // namespace

// A card on a 16-bit channel should take its DMA address in the 16-bit form,
// as voices take theirs; DOSBox's card takes the plain byte address there.
// One small transfer in the 16-bit form shows which: the bytes land either
// at the address or at its 16-bit form. Anything else (no transfer at all)
// keeps the 16-bit form.
void gf1_dma_learn_address_form()
{
    gf1_dma_takes_16bit_form = true;
    if (!gf1_dma_is_word_channel(gf1_config.dma1))
        return;
    uint8_t pattern[FORM_TEST_BYTES];
    for (uint16_t i = 0; i < FORM_TEST_BYTES; ++i)
        pattern[i] = uint8_t(0x5A + i * 11);
    clear_form_test_places();
    bool sent = gf1_dram_download(pattern, 0, FORM_TEST_ADDRESS, FORM_TEST_BYTES, true) == GF1_OK;
    if (sent && !card_holds_pattern(FORM_TEST_ADDRESS, pattern)
        && card_holds_pattern(gf1_address_16bit(FORM_TEST_ADDRESS), pattern))
        gf1_dma_takes_16bit_form = false;
}
