// Card access: the register protocol, card memory bytes, probe, reset,
// latches, memory sizing and the mix control.
#include "gf1/gf1.h"
#include "gf1/platform/platform.h"

Gf1Config gf1_config;
uint16_t gf1_base_port;
Gf1Ports gf1_ports;
uint8_t gf1_mix_control;
uint8_t gf1_active_voices;

namespace {

constexpr uint8_t DELAY_READS = 7;
constexpr uint8_t RESET_DELAYS = 10;
constexpr uint8_t MIDI_RESET = 3;
constexpr uint8_t MIDI_NORMAL = 0;
constexpr uint8_t ACTIVE_VOICES_BITS = 0xC0;
constexpr uint8_t BOTH_ON_ONE_LINE = 0x40;  // latch: second resource shares the first
constexpr uint8_t DMA_LATCH_FIRST_WRITE = 0x80;
constexpr uint8_t REGISTER_CONTROL_LATCH_RESET = 5;
constexpr uint32_t KB = 1024;
constexpr uint16_t MAX_DRAM_KB = 1024;

// A voice's registers after a reset: parked at card address 0 (which the
// reset zeroes), stopped, silent, centred.
struct RegisterValue {
    uint8_t reg;
    uint16_t value;
    bool wide;
};
constexpr RegisterValue VOICE_RESET_VALUES[] = {
    {GF1_FREQUENCY, 0x0400, true},
    {GF1_LOOP_START_HIGH, 0, true},
    {GF1_LOOP_START_LOW, 0, true},
    {GF1_END_HIGH, 0, true},
    {GF1_END_LOW, 0, true},
    {GF1_RAMP_RATE, 1, false},
    {GF1_RAMP_LOW, 0x10, false},
    {GF1_RAMP_HIGH, 0xE0, false},
    {GF1_VOLUME, 0, true},
    {GF1_POSITION_HIGH, 0, true},
    {GF1_POSITION_LOW, 0, true},
    {GF1_BALANCE, 7, false},
};

void delay_times(uint8_t count)
{
    for (uint8_t i = 0; i < count; ++i)
        gf1_delay();
}

// Reading the status port and the three self-clearing registers drops any
// interrupt cause the card still holds.
void clear_pending_interrupts()
{
    platform_in8(gf1_ports.irq_status);
    gf1_read8(GF1_DMA_CONTROL);
    gf1_read8(GF1_SAMPLING_CONTROL);
    gf1_read8(GF1_IRQ_SOURCE);
}

void reset_voice(uint8_t voice)
{
    gf1_select_voice(voice);
    gf1_write8(GF1_VOICE_CONTROL, GF1_VC_STOPPED | GF1_VC_STOP);
    gf1_write8(GF1_VOLUME_CONTROL, GF1_VOL_STOPPED | GF1_VOL_STOP);
    gf1_delay();
    for (const RegisterValue& r : VOICE_RESET_VALUES) {
        if (r.wide)
            gf1_write16(r.reg, r.value);
        else
            gf1_write8(r.reg, uint8_t(r.value));
    }
}

void write_mix_control()
{
    platform_out8(gf1_ports.mix_control, gf1_mix_control);
}

// Keeps the byte at a card address, writes 0xAA there and tells whether it
// read back. Only a byte that answered is put back: past the fitted memory
// there is nothing to restore.
bool byte_answers(uint32_t address)
{
    uint8_t kept = gf1_peek(gf1_base_port, address);
    gf1_poke(gf1_base_port, address, 0xAA);
    if (gf1_peek(gf1_base_port, address) != 0xAA)
        return false;
    gf1_poke(gf1_base_port, address, kept);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- register protocol

void gf1_select_voice(uint8_t voice)
{
    platform_out8(gf1_ports.voice_select, voice);
}

void gf1_write8(uint8_t reg, uint8_t value)
{
    platform_out8(gf1_ports.register_select, reg);
    platform_out8(gf1_ports.data_high, value);
}

void gf1_write16(uint8_t reg, uint16_t value)
{
    platform_out8(gf1_ports.register_select, reg);
    platform_out16(gf1_ports.data_low, value);
}

uint8_t gf1_read8(uint8_t reg)
{
    platform_out8(gf1_ports.register_select, reg);
    return platform_in8(gf1_ports.data_high);
}

uint16_t gf1_read16(uint8_t reg)
{
    platform_out8(gf1_ports.register_select, reg);
    return platform_in16(gf1_ports.data_low);
}

void gf1_write_twice(uint8_t reg, uint8_t value)
{
    platform_out8(gf1_ports.register_select, reg);
    platform_out8(gf1_ports.data_high, value);
    gf1_delay();
    platform_out8(gf1_ports.data_high, value);
}

void gf1_delay()
{
    for (uint8_t i = 0; i < DELAY_READS; ++i)
        platform_in8(gf1_ports.dram_data);
}

// ---------------------------------------------------------------- card memory bytes

namespace {

void select_dram_address(uint16_t port, uint32_t address)
{
    platform_out8(port + GF1_REGISTER_SELECT_PORT, GF1_DRAM_ADDRESS_LOW);
    platform_out16(port + GF1_DATA_LOW_PORT, uint16_t(address));
    platform_out8(port + GF1_REGISTER_SELECT_PORT, GF1_DRAM_ADDRESS_HIGH);
    platform_out8(port + GF1_DATA_HIGH_PORT, uint8_t(address >> 16));
}

}  // namespace

uint8_t gf1_peek(uint16_t port, uint32_t address)
{
    PlatformInterruptsOff off;
    select_dram_address(port, address);
    return platform_in8(port + GF1_DRAM_DATA_PORT);
}

void gf1_poke(uint16_t port, uint32_t address, uint8_t value)
{
    PlatformInterruptsOff off;
    select_dram_address(port, address);
    platform_out8(port + GF1_DRAM_DATA_PORT, value);
}

// ---------------------------------------------------------------- probe and reset

Gf1Ports gf1_ports_at(uint16_t port)
{
    Gf1Ports p;
    p.mix_control = port + GF1_MIX_CONTROL_PORT;
    p.irq_status = port + GF1_IRQ_STATUS_PORT;
    p.timer_control = port + GF1_TIMER_CONTROL_PORT;
    p.timer_data = port + GF1_TIMER_DATA_PORT;
    p.irq_dma_latch = port + GF1_IRQ_DMA_LATCH_PORT;
    p.register_control = port + GF1_REGISTER_CONTROL_PORT;
    p.midi_control = port + GF1_MIDI_CONTROL_PORT;
    p.midi_data = port + GF1_MIDI_DATA_PORT;
    p.voice_select = port + GF1_VOICE_SELECT_PORT;
    p.register_select = port + GF1_REGISTER_SELECT_PORT;
    p.data_low = port + GF1_DATA_LOW_PORT;
    p.data_high = port + GF1_DATA_HIGH_PORT;
    p.dram_data = port + GF1_DRAM_DATA_PORT;
    return p;
}

// The reset register is pulsed with interrupts left as they are: nothing
// else can be using a card that is not known to exist yet.
Gf1Result gf1_probe(uint16_t port)
{
    gf1_base_port = port;
    gf1_ports = gf1_ports_at(port);
    gf1_write8(GF1_RESET, GF1_RESET_HOLD);
    delay_times(2);
    gf1_write8(GF1_RESET, GF1_RESET_RUN);
    delay_times(2);
    return gf1_dram_test(port);
}

Gf1Result gf1_dram_test(uint16_t port)
{
    uint8_t kept0 = gf1_peek(port, 0);
    uint8_t kept1 = gf1_peek(port, 1);
    gf1_poke(port, 0, 0xAA);
    gf1_poke(port, 1, 0x55);
    uint8_t read0 = gf1_peek(port, 0);
    uint8_t read1 = gf1_peek(port, 1);
    gf1_poke(port, 0, kept0);
    gf1_poke(port, 1, kept1);
    return read0 == 0xAA && read1 == 0x55 ? GF1_OK : GF1_NO_CARD;
}

Gf1Result gf1_reset(uint8_t voices)
{
    if (voices < GF1_MIN_VOICES || voices > GF1_MAX_VOICES)
        return GF1_BAD_VOICES;
    gf1_active_voices = voices;
    gf1_timer_control = 0;
    gf1_timer_start_bits = 0;

    // Stopped voices keep sounding the byte they are parked on.
    gf1_poke(gf1_base_port, 0, 0);
    gf1_poke(gf1_base_port, 1, 0);

    PlatformInterruptsOff off;
    gf1_write8(GF1_RESET, GF1_RESET_HOLD);
    delay_times(RESET_DELAYS);
    gf1_write8(GF1_RESET, GF1_RESET_RUN);
    delay_times(RESET_DELAYS);

    platform_out8(gf1_ports.midi_control, MIDI_RESET);
    delay_times(RESET_DELAYS);
    platform_out8(gf1_ports.midi_control, MIDI_NORMAL);

    gf1_write8(GF1_DMA_CONTROL, 0);
    gf1_write8(GF1_TIMER_ENABLE, 0);
    gf1_write8(GF1_SAMPLING_CONTROL, 0);
    gf1_write8(GF1_ACTIVE_VOICES, uint8_t((voices - 1) | ACTIVE_VOICES_BITS));

    clear_pending_interrupts();
    for (uint8_t v = 0; v < voices; ++v)
        reset_voice(v);
    clear_pending_interrupts();

    gf1_write8(GF1_RESET, GF1_RESET_RUN | GF1_RESET_DAC | GF1_RESET_IRQS);
    return GF1_OK;
}

// ---------------------------------------------------------------- latches

namespace {

uint8_t irq_latch(uint16_t line)
{
    const IrqLine* l = gf1_irq_line(line);
    return l != nullptr ? l->latch : 0;
}

uint8_t dma_latch(uint16_t channel)
{
    const DmaChannel* c = gf1_dma_channel(channel);
    return c != nullptr ? uint8_t(c->latch) : 0;
}

}  // namespace

uint8_t gf1_irq_latch_byte(uint16_t irq1, uint16_t irq2)
{
    if (irq1 == irq2 && irq1 != 0)
        return irq_latch(irq1) | BOTH_ON_ONE_LINE;
    return uint8_t(irq_latch(irq1) | (irq_latch(irq2) << 3));
}

uint8_t gf1_dma_latch_byte(uint16_t dma1, uint16_t dma2)
{
    if (dma1 == dma2 && dma1 != 0)
        return dma_latch(dma1) | BOTH_ON_ONE_LINE;
    return uint8_t(dma_latch(dma1) | (dma_latch(dma2) << 3));
}

// The card's latch protocol: reset both latches under register control,
// write the DMA latch (first with its top bit), the IRQ latch, both again,
// then enable the latches in the mix control.
void gf1_set_interface(uint16_t dma1, uint16_t dma2, uint16_t irq1, uint16_t irq2)
{
    uint8_t irq_byte = gf1_irq_latch_byte(irq1, irq2);
    uint8_t dma_byte = gf1_dma_latch_byte(dma1, dma2);
    uint8_t m = gf1_mix_control;
    const Gf1Ports& p = gf1_ports;

    PlatformInterruptsOff off;
    platform_out8(p.register_control, REGISTER_CONTROL_LATCH_RESET);
    platform_out8(p.mix_control, m);
    platform_out8(p.irq_dma_latch, 0);
    platform_out8(p.register_control, 0);

    platform_out8(p.mix_control, m);
    platform_out8(p.irq_dma_latch, dma_byte | DMA_LATCH_FIRST_WRITE);
    platform_out8(p.mix_control, m | GF1_MIX_SELECT_IRQ_LATCH);
    platform_out8(p.irq_dma_latch, irq_byte);

    platform_out8(p.mix_control, m);
    platform_out8(p.irq_dma_latch, dma_byte);
    platform_out8(p.mix_control, m | GF1_MIX_SELECT_IRQ_LATCH);
    platform_out8(p.irq_dma_latch, irq_byte);

    platform_out8(p.voice_select, 0);
    m |= GF1_MIX_LATCHES_ON | GF1_MIX_LINE_IN_OFF;
    platform_out8(p.mix_control, m);
    platform_out8(p.voice_select, 0);
    gf1_mix_control = m;
}

// ---------------------------------------------------------------- memory size

// Counts the 1 KB steps that hold a byte. A write that shows up at address 0
// means the addresses have wrapped round to the start of the memory.
uint16_t gf1_dram_size()
{
    uint8_t kept = gf1_peek(gf1_base_port, 0);
    gf1_poke(gf1_base_port, 0, 0xAA);
    if (gf1_peek(gf1_base_port, 0) != 0xAA)
        return 0;
    gf1_poke(gf1_base_port, 0, 0);

    uint16_t k = 1;
    while (k < MAX_DRAM_KB) {
        if (gf1_peek(gf1_base_port, 0) != 0)
            break;
        if (!byte_answers(uint32_t(k) * KB))
            break;
        ++k;
    }
    gf1_poke(gf1_base_port, 0, kept);
    return k;
}

// ---------------------------------------------------------------- mix control
// The interrupt service never writes the mix control, so these need no
// interrupts-off stretch.

void gf1_line_out_on()
{
    gf1_mix_control &= uint8_t(~GF1_MIX_LINE_OUT_OFF);
    write_mix_control();
}

void gf1_line_out_off()
{
    gf1_mix_control |= GF1_MIX_LINE_OUT_OFF;
    write_mix_control();
}

void gf1_line_in_on()
{
    gf1_mix_control &= uint8_t(~GF1_MIX_LINE_IN_OFF);
    write_mix_control();
}

void gf1_line_in_off()
{
    gf1_mix_control |= GF1_MIX_LINE_IN_OFF;
    write_mix_control();
}

void gf1_mic_on()
{
    gf1_mix_control |= GF1_MIX_MIC_ON;
    write_mix_control();
}

void gf1_mic_off()
{
    gf1_mix_control &= uint8_t(~GF1_MIX_MIC_ON);
    write_mix_control();
}

uint8_t gf1_line_out_enabled()
{
    return (gf1_mix_control & GF1_MIX_LINE_OUT_OFF) == 0 ? 1 : 0;
}

uint8_t gf1_line_in_enabled()
{
    return (gf1_mix_control & GF1_MIX_LINE_IN_OFF) == 0 ? 1 : 0;
}

uint8_t gf1_mic_enabled()
{
    return gf1_mix_control & GF1_MIX_MIC_ON;
}
