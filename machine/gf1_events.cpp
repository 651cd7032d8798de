// The card's timers, its DMA into card memory and its interrupt line.
#include <algorithm>
#include <limits>

#include "machine/dma8237.h"
#include "machine/gf1_card.h"

namespace machine {
namespace {

constexpr uint64_t NEVER = std::numeric_limits<uint64_t>::max();

// Latch codes to PC lines and channels. Code 1 is the bus's IRQ 2 pin,
// which an AT wires to line 9.
constexpr uint8_t IRQ_LINE_OF_CODE[8] = {0, 9, 5, 3, 7, 11, 12, 15};
constexpr uint8_t DMA_CHANNEL_OF_CODE[8] = {0, 1, 3, 5, 6, 7, 0, 0};

constexpr uint8_t FLOATING_BUS = 0xFF;
constexpr uint8_t DMA_START = 0x01;
constexpr uint8_t DMA_TO_HOST = 0x02;
constexpr uint8_t DMA_IRQ_ENABLE = 0x20;
// Written, bit 0x40 marks 16-bit data and 0x80 asks for inverted top bits,
// as on the real chip and as the GF1 layer's request bits (which it passes
// through to the register unchanged) expect. Read, 0x40 is the terminal count.
constexpr uint8_t DMA_16BIT_DATA = 0x40;
constexpr uint8_t DMA_INVERT = 0x80;
constexpr uint32_t DMA_BANK_BITS = 0xC0000;    // address bits 18-19: the 256 KB bank
constexpr uint32_t DMA_BANK_OFFSET = 0x3FFFF;  // the place inside it

bool card_running(const Gf1Card& card)
{
    return card.present && (card.reset & RESET_RUN);
}

void run_timers(Gf1Card& card, uint64_t now_ns)
{
    for (int t = 0; t < 2; ++t) {
        if (!card.timer_running[t])
            continue;
        // A running timer keeps counting, but it expires (its flag at
        // base+0x008 and its IRQ status bit) only while enabled in 0x45.
        bool enabled = (card.timer_control & TIMER_ENABLE_BIT[t]) != 0;
        while (card.timer_due_ns[t] <= now_ns) {
            if (enabled) {
                card.timer_expired[t] = true;
                card.irq_status |= TIMER_IRQ_CAUSE[t];
            }
            card.timer_due_ns[t] += card_timer_period_ns(card, t);
        }
    }
}

// The DMA asks its channel for data while started and routed.
bool dma_requesting(const Gf1Card& card)
{
    return card_running(card) && (card.dma_control & DMA_START) && (card.mix_control & MIX_LATCHES) &&
           card_dma_channel(card) != 0;
}

void end_dma(Gf1Card& card)
{
    card.dma_control &= uint8_t(~DMA_START);
    card.dma_terminal_count = true;
    if (card.dma_control & DMA_IRQ_ENABLE)
        card.irq_status |= IRQ_DMA;
}

// One byte over the data bus. The 8237's mode decides the memory side (a
// read puts the memory byte on the bus, a write stores the bus byte, a
// verify does neither), the card's direction the card side (to the host it
// drives the bus, else it stores what is there). A bus nobody drives reads
// 0xFF, so a mode that does not match the card's direction moves no data.
void move_byte(Gf1Card& card, uint8_t* conventional, uint32_t host, uint8_t mode_type)
{
    uint32_t address = card.dma_address & 0xFFFFF;
    bool to_host = (card.dma_control & DMA_TO_HOST) != 0;
    uint8_t bus = FLOATING_BUS;
    if (to_host)
        bus = address < card.memory_size ? card.memory[address] : FLOATING_BUS;
    else if (mode_type == DMA_MODE_READ)
        bus = conventional[host];
    if (mode_type == DMA_MODE_WRITE)
        conventional[host] = bus;
    if (!to_host && address < card.memory_size) {
        // The top bit of each sample: every byte of 8-bit data, the high
        // byte of 16-bit data.
        bool top_byte = !(card.dma_control & DMA_16BIT_DATA) || (address & 1);
        if ((card.dma_control & DMA_INVERT) && top_byte)
            bus ^= 0x80;
        card.memory[address] = bus;
    }
    // The card's DMA address counter has 18 bits: it wraps inside its
    // 256 KB bank and never carries into the bank bits, so a transfer that
    // crosses a bank must be sent as two.
    card.dma_address = (card.dma_address & DMA_BANK_BITS) | ((card.dma_address + 1) & DMA_BANK_OFFSET);
}

void move_unit(Gf1Card& card, DmaControllers& dma, uint8_t* conventional, uint8_t channel)
{
    uint32_t physical = dma_unit_address(dma, channel);
    uint8_t mode_type = dma_channel(dma, channel).mode & DMA_MODE_TYPE_MASK;
    uint32_t bytes = channel >= 4 ? 2 : 1;
    for (uint32_t i = 0; i < bytes; ++i)
        move_byte(card, conventional, (physical + i) & 0xFFFFF, mode_type);
}

// Units due by `now_ns` that can move as one run, byte by byte as
// move_unit would move them: host memory to the card over an 8-bit channel
// counting up, short of the terminal count, of the end of the channel's
// 64 KB page and of the end of the card's 256 KB bank.
uint32_t units_in_run(const Gf1Card& card, DmaControllers& dma, uint8_t channel, uint64_t now_ns)
{
    const Dma8237Channel& state = dma_channel(dma, channel);
    if (channel >= 4 || (state.mode & DMA_MODE_TYPE_MASK) != DMA_MODE_READ || (state.mode & DMA_MODE_DECREMENT) ||
        (card.dma_control & DMA_TO_HOST))
        return 0;
    uint64_t due = (now_ns - card.dma_next_unit_ns) / DMA_UNIT_NS + 1;
    uint64_t page_room = 0x10000 - state.address;
    uint64_t bank_room = DMA_BANK_OFFSET + 1 - (card.dma_address & DMA_BANK_OFFSET);
    return uint32_t(std::min({due, uint64_t(state.count), page_room, bank_room}));
}

// More than any run can hold (a 64 KB page, a 256 KB bank, a count of 64 K).
constexpr uint32_t DMA_RUN_UNITS_MAX = 0x40000;

void move_run(Gf1Card& card, DmaControllers& dma, const uint8_t* conventional, uint8_t channel, uint32_t units)
{
    // The run lies inside one 64 KB page of host memory and one bank of
    // card memory; what falls past the fitted card memory is lost.
    const uint8_t* from = conventional + dma_unit_address(dma, channel);
    uint32_t address = card.dma_address & 0xFFFFF;
    uint32_t stored = address < card.memory_size ? std::min(units, card.memory_size - address) : 0;
    uint8_t* to = card.memory.data() + address;
    // The top bit of each sample flips on request: every byte of 8-bit
    // data, the odd bytes of 16-bit data.
    uint8_t flip = (card.dma_control & DMA_INVERT) ? 0x80 : 0;
    if (flip == 0)
        std::copy(from, from + stored, to);
    else if (!(card.dma_control & DMA_16BIT_DATA))
        for (uint32_t i = 0; i < stored; ++i)
            to[i] = from[i] ^ flip;
    else
        for (uint32_t i = 0; i < stored; ++i)
            to[i] = from[i] ^ (((address + i) & 1) ? flip : 0);
    card.dma_address = (card.dma_address & DMA_BANK_BITS) | ((card.dma_address + units) & DMA_BANK_OFFSET);
    dma_channel_advance(dma, channel, units);
    card.dma_next_unit_ns += uint64_t(units) * DMA_UNIT_NS;
}

void run_dma(Gf1Card& card, DmaControllers& dma, uint8_t* conventional, uint64_t now_ns)
{
    while (dma_requesting(card) && card.dma_next_unit_ns <= now_ns) {
        uint8_t channel = card_dma_channel(card);
        if (!dma_channel_ready(dma, channel)) {
            card.dma_next_unit_ns = now_ns + DMA_UNIT_NS;  // waits for the channel
            return;
        }
        if (uint32_t units = units_in_run(card, dma, channel, now_ns); units > 1) {
            move_run(card, dma, conventional, channel, units);
            continue;
        }
        move_unit(card, dma, conventional, channel);
        card.dma_next_unit_ns += DMA_UNIT_NS;
        if (dma_channel_step(dma, channel))
            end_dma(card);
    }
}

}  // namespace

uint8_t card_irq_line(const Gf1Card& card)
{
    return IRQ_LINE_OF_CODE[card.irq_latch & 0x07];
}

uint8_t card_dma_channel(const Gf1Card& card)
{
    return DMA_CHANNEL_OF_CODE[card.dma_latch & 0x07];
}

uint64_t card_next_timer_ns(const Gf1Card& card)
{
    uint64_t next = NEVER;
    for (int t = 0; t < 2; ++t)
        if (card.timer_running[t])
            next = std::min(next, card.timer_due_ns[t]);
    return next;
}

uint64_t card_next_event_ns(const Gf1Card& card, DmaControllers& dma)
{
    uint64_t next = card_next_timer_ns(card);
    if (dma_requesting(card)) {
        // A masked channel moves nothing until a port write unmasks it.
        uint8_t channel = card_dma_channel(card);
        if (dma_channel_ready(dma, channel))
            next = std::min(next, card.dma_next_unit_ns + dma_channel(dma, channel).count * DMA_UNIT_NS);
    }
    return next;
}

bool card_dma_active(const Gf1Card& card)
{
    return dma_requesting(card);
}

uint64_t card_dma_run_end_ns(const Gf1Card& card, DmaControllers& dma)
{
    uint8_t channel = card_dma_channel(card);
    if (!dma_channel_ready(dma, channel))
        return 0;
    // Every unit due before the run's end moves in one run (units_in_run).
    uint64_t far = uint64_t(card.dma_next_unit_ns - 1) + uint64_t(DMA_RUN_UNITS_MAX) * DMA_UNIT_NS;
    uint32_t units = units_in_run(card, dma, channel, far);
    return units == 0 ? 0 : card.dma_next_unit_ns + uint64_t(units) * DMA_UNIT_NS;
}

void card_run_events(Gf1Card& card, DmaControllers& dma, uint8_t* conventional, uint64_t now_ns)
{
    if (!card_running(card))
        return;
    run_timers(card, now_ns);
    run_dma(card, dma, conventional, now_ns);
}

uint32_t card_active_voice_mask(const Gf1Card& card)
{
    return card.active_voices >= 32 ? ~0u : (1u << card.active_voices) - 1;
}

uint8_t card_voice_causes(const Gf1Card& card)
{
    uint32_t active = card_active_voice_mask(card);
    uint8_t causes = 0;
    if (card.wave_pending_voices & active)
        causes |= IRQ_WAVE;
    if (card.ramp_pending_voices & active)
        causes |= IRQ_RAMP;
    return causes;
}

uint8_t card_visible_causes(const Gf1Card& card)
{
    if (!card_running(card) || !(card.reset & RESET_IRQ) || !(card.mix_control & MIX_LATCHES) ||
        card_irq_line(card) == 0)
        return 0;
    return uint8_t(card.irq_status | card_voice_causes(card));
}

uint8_t card_take_irq_edge(Gf1Card& card)
{
    uint8_t visible = card_visible_causes(card);
    uint8_t appeared = visible & uint8_t(~card.visible_causes);
    card.visible_causes = visible;
    return appeared ? card_irq_line(card) : 0;
}

}  // namespace machine
