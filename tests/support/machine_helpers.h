// Helpers over the PC model for tests: a machine with exact timing, the
// card's registers as the GF1 layer reaches them, captured line output,
// emulated time by frames, card memory and trace filters.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "machine/machine.h"

namespace machine_test {

constexpr uint16_t CARD_BASE = 0x220;
// The card's ports at that base.
constexpr uint16_t MIX_CONTROL = CARD_BASE + 0x000;
constexpr uint16_t TIMER_CONTROL = CARD_BASE + 0x008;
constexpr uint16_t TIMER_DATA = CARD_BASE + 0x009;
constexpr uint16_t LATCH = CARD_BASE + 0x00B;
constexpr uint16_t VOICE_SELECT = CARD_BASE + 0x102;
constexpr uint16_t REGISTER_SELECT = CARD_BASE + 0x103;
constexpr uint16_t DATA_LOW = CARD_BASE + 0x104;
constexpr uint16_t DATA_HIGH = CARD_BASE + 0x105;
constexpr uint16_t DRAM_DATA = CARD_BASE + 0x107;

// The launcher's defaults, but port accesses take no time, so tests can
// count instants and frames exactly.
machine::Config exact_config();

// ---------------------------------------------------------------- captured output
class CaptureSink : public machine::AudioSink {
public:
    void write(const int16_t* frames, uint32_t count, uint32_t rate) override;
    size_t frame_count() const { return samples.size() / 2; }
    int16_t left(size_t frame) const { return samples[2 * frame]; }
    int16_t right(size_t frame) const { return samples[2 * frame + 1]; }
    void clear() { samples.clear(); rates.clear(); }

    std::vector<int16_t> samples;  // interleaved left, right
    std::vector<uint32_t> rates;   // the rate of each frame
};

// Installs a fresh capture sink as the machine's output and returns it.
CaptureSink& capture_output();
// Runs emulated time until the capture holds at least `frames` frames.
void run_frames(CaptureSink& capture, size_t frames);
void run_us(uint64_t microseconds);

// ---------------------------------------------------------------- the card's registers
void select_voice(uint8_t voice);
void write_register8(uint8_t reg, uint8_t value);
void write_register16(uint8_t reg, uint16_t value);
uint8_t read_register8(uint8_t reg);
uint16_t read_register16(uint16_t reg);
// An address in the high/low register pair (20-bit address, fraction in
// the low register's bits 0..8 where the register has them).
void write_address(uint8_t high_register, uint32_t address, uint16_t fraction = 0);

// Out of reset with the given reset bits, latches on, line output on, the
// IRQ latch at `irq_code` and the DMA latch at `dma_code`.
void card_up(uint8_t reset_bits = 0x07, uint8_t irq_code = 5, uint8_t dma_code = 1);

// ---------------------------------------------------------------- card memory
void put_card_bytes(uint32_t address, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> card_bytes(uint32_t address, uint32_t count);

// ---------------------------------------------------------------- traces
// Records the port accesses of one action.
std::vector<machine::PortAccess> trace_of(const std::function<void()>& action);
std::vector<machine::PortAccess> accesses_at(const std::vector<machine::PortAccess>& trace, uint16_t port);

// One write of a GF1 register as the register protocol makes it.
struct RegisterWrite {
    int voice;  // the voice selected at the time, -1 before any selection
    uint8_t reg;
    uint16_t value;
    uint8_t width;
    bool operator==(const RegisterWrite&) const = default;
};
void PrintTo(const RegisterWrite& write, std::ostream* os);
std::vector<RegisterWrite> register_writes(const std::vector<machine::PortAccess>& trace,
                                           uint16_t base = CARD_BASE);
// The values written to one register, in order.
std::vector<uint16_t> values_of(const std::vector<RegisterWrite>& writes, uint8_t reg);

}  // namespace machine_test
