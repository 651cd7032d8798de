/*
 * Drives the machine model through its ports and collects what comes out. The register helpers
 * write a register number to the select port and then move the data, so the number stays selected
 * afterwards. Emulated time advances by calling the machine repeatedly until enough frames or
 * microseconds have passed. The trace functions go the other way and rebuild register writes from
 * recorded port accesses.
 */
#include "machine_helpers.h"

#include <memory>

namespace machine_test {
namespace {

constexpr uint8_t MIX_LINE_IN_OFF = 0x01, MIX_LATCHES = 0x08, MIX_SELECT_IRQ = 0x40;

}  // namespace

machine::Config exact_config()
{
    machine::Config config;
    config.port_access_ns = 0;
    return config;
}

void CaptureSink::write(const int16_t* frames, uint32_t count, uint32_t rate)
{
    // A frame is two samples, while rates gets one entry per frame; this keeps rates as long as
    // frame_count().
    samples.insert(samples.end(), frames, frames + count * 2);
    rates.insert(rates.end(), count, rate);
}

CaptureSink& capture_output()
{
    auto sink = std::make_unique<CaptureSink>();
    // The reference is taken before ownership moves to the machine, and is good only while the
    // machine keeps this sink.
    CaptureSink& capture = *sink;
    machine::set_audio_sink(std::move(sink));
    return capture;
}

void run_frames(CaptureSink& capture, size_t frames)
{
    // Returns at once when the capture already holds enough, and may end with more than asked for.
    // It relies on idle() bringing output to this sink.
    while (capture.frame_count() < frames)
        machine::idle();
}

void run_us(uint64_t microseconds)
{
    while (microseconds > 0) {
        // Capping the step first keeps the narrowing to 32 bits exact: 2500000 runs as 1000000,
        // 1000000 and 500000.
        uint32_t step = microseconds > 1000000 ? 1000000 : uint32_t(microseconds);
        machine::delay_us(step);
        microseconds -= step;
    }
}

void select_voice(uint8_t voice)
{
    machine::port_out8(VOICE_SELECT, voice);
}

void write_register8(uint8_t reg, uint8_t value)
{
    machine::port_out8(REGISTER_SELECT, reg);
    machine::port_out8(DATA_HIGH, value);
}

void write_register16(uint8_t reg, uint16_t value)
{
    machine::port_out8(REGISTER_SELECT, reg);
    machine::port_out16(DATA_LOW, value);
}

uint8_t read_register8(uint8_t reg)
{
    machine::port_out8(REGISTER_SELECT, reg);
    return machine::port_in8(DATA_HIGH);
}

uint16_t read_register16(uint16_t reg)
{
    machine::port_out8(REGISTER_SELECT, uint8_t(reg));
    return machine::port_in16(DATA_LOW);
}

void write_address(uint8_t high_register, uint32_t address, uint16_t fraction)
{
    // The high register takes the upper 13 of the 20 address bits, the low one the other 7 above a
    // 9-bit fraction. Address 0x12345 with no fraction gives 0x0246 and 0x8A00.
    write_register16(high_register, uint16_t((address >> 7) & 0x1FFF));
    write_register16(uint8_t(high_register + 1), uint16_t(((address & 0x7F) << 9) | (fraction & 0x1FF)));
}

void card_up(uint8_t reset_bits, uint8_t irq_code, uint8_t dma_code)
{
    // Both codes go through the one latch port, and the select bit tells them apart: the DMA code
    // is written with it clear, the IRQ code with it set. The bit is cleared again before the
    // reset register is written.
    uint8_t mix = MIX_LINE_IN_OFF | MIX_LATCHES;
    machine::port_out8(MIX_CONTROL, mix);
    machine::port_out8(LATCH, dma_code);
    machine::port_out8(MIX_CONTROL, mix | MIX_SELECT_IRQ);
    machine::port_out8(LATCH, irq_code);
    machine::port_out8(MIX_CONTROL, mix);
    write_register8(0x4C, reset_bits);
}

void put_card_bytes(uint32_t address, const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        machine::card_memory()[address + i] = bytes[i];
}

std::vector<uint8_t> card_bytes(uint32_t address, uint32_t count)
{
    const uint8_t* memory = machine::card_memory();
    return std::vector<uint8_t>(memory + address, memory + address + count);
}

std::vector<machine::PortAccess> trace_of(const std::function<void()>& action)
{
    machine::trace_start();
    action();
    machine::trace_stop();
    return machine::trace();
}

std::vector<machine::PortAccess> accesses_at(const std::vector<machine::PortAccess>& trace, uint16_t port)
{
    std::vector<machine::PortAccess> result;
    for (const machine::PortAccess& access : trace)
        if (access.port == port)
            result.push_back(access);
    return result;
}

std::vector<RegisterWrite> register_writes(const std::vector<machine::PortAccess>& trace,
                                           uint16_t base)
{
    std::vector<RegisterWrite> writes;
    // The selections last until changed, so two data writes after one selection give two entries
    // with the same voice and register.
    int voice = -1;
    uint8_t reg = 0;
    for (const machine::PortAccess& a : trace) {
        if (!a.write)
            continue;
        // Ports are matched relative to base. Data counts as a 16-bit write at 0x104 or an 8-bit
        // write at 0x105; other widths there are passed over.
        if (a.port == base + 0x102)
            voice = a.value;
        else if (a.port == base + 0x103)
            reg = uint8_t(a.value);
        else if ((a.port == base + 0x104 && a.width == 16) || (a.port == base + 0x105 && a.width == 8))
            writes.push_back({voice, reg, a.value, a.width});
    }
    return writes;
}

// The casts to int make the 8-bit fields print as numbers instead of characters, and std::dec
// undoes the hex mode, which would otherwise stay on the stream.
void PrintTo(const RegisterWrite& write, std::ostream* os)
{
    *os << "voice " << write.voice << " register 0x" << std::hex << int(write.reg) << " <- 0x" << write.value
        << std::dec << " (" << int(write.width) << " bits)";
}

std::vector<uint16_t> values_of(const std::vector<RegisterWrite>& writes, uint8_t reg)
{
    std::vector<uint16_t> values;
    for (const RegisterWrite& w : writes)
        if (w.reg == reg)
            values.push_back(w.value);
    return values;
}

}  // namespace machine_test
