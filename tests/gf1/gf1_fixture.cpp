/*
 * Puts the simulated machine and the GF1 layer into a known state for each test, and builds the
 * port accesses that tests compare with a recorded trace. CardTest sets the layer's globals
 * directly and resets the card, while OpenCardTest goes on through gf1_open and turns interrupts
 * on. The trace filters copy matching accesses in their recorded order, so sequences can be
 * compared whole.
 */
#include "gf1_fixture.h"

namespace gf1_test {

machine::Config card_config(uint16_t dram_kb)
{
    machine::Config c;
    c.card_present = true;
    c.card_port = BASE;
    c.card_dma1 = 1;
    c.card_dma2 = 1;
    c.card_irq1 = 11;
    c.card_irq2 = 7;
    c.card_dram_kb = dram_kb;
    return c;
}

machine::PortAccess out8(uint16_t port, uint8_t value)
{
    return {true, port, value, 8};
}

machine::PortAccess out16(uint16_t port, uint16_t value)
{
    return {true, port, value, 16};
}

machine::PortAccess in8(uint16_t port)
{
    return {false, port, 0, 8};
}

std::vector<machine::PortAccess> only_ports(const std::vector<machine::PortAccess>& trace,
                                            const std::function<bool(uint16_t)>& keep)
{
    std::vector<machine::PortAccess> kept;
    for (const machine::PortAccess& a : trace)
        if (keep(a.port))
            kept.push_back(a);
    return kept;
}

std::vector<machine::PortAccess> writes_only(const std::vector<machine::PortAccess>& trace)
{
    std::vector<machine::PortAccess> kept;
    for (const machine::PortAccess& a : trace)
        if (a.write)
            kept.push_back(a);
    return kept;
}

// The machine must be installed before gf1_reset touches its ports. The layer's globals outlive a
// test, so each one is set here again, or timer bits and DMA flags would leak into the next test.
// With no card present the reset is skipped.
void CardTest::use_card(const machine::Config& config, uint8_t voices)
{
    config_ = config;
    machine::install(config);
    gf1_config = layer_config();
    gf1_base_port = config.card_port;
    gf1_ports = gf1_ports_at(config.card_port);
    gf1_mix_control = 0x0B;
    gf1_active_voices = voices;
    gf1_timer_control = 0;
    gf1_timer_start_bits = 0;
    gf1_dma_state = 0;
    for (DmaChannel& c : dma_channels)
        c.flags = 0;
    if (config.card_present)
        gf1_reset(voices);
}

Gf1Config CardTest::layer_config() const
{
    return Gf1Config{config_.card_port, config_.card_dma1, config_.card_dma2, config_.card_irq1,
                     config_.card_irq2};
}

void OpenCardTest::open_card(const machine::Config& config, uint8_t voices)
{
    use_card(config, voices);
    ASSERT_EQ(gf1_open(layer_config(), voices), GF1_OK);
    machine::set_interrupt_flag(true);
}

// Callbacks are globals that outlive the fixture, so they are cleared after the close, or a later
// test could be called back into this one's recorders.
void OpenCardTest::TearDown()
{
    gf1_close();
    gf1_set_timer1_callback(nullptr);
    gf1_set_ramp_callback(nullptr);
    gf1_set_wave_callback(nullptr);
    gf1_set_dram_dma_callback(nullptr);
}

// Puts the value together low byte first: bytes 78 56 34 12 give 0x12345678. The address is not
// range-checked, and address + 3 must still lie in card memory.
uint32_t card_long(uint32_t address)
{
    const uint8_t* m = machine::card_memory() + address;
    return uint32_t(m[0]) | uint32_t(m[1]) << 8 | uint32_t(m[2]) << 16 | uint32_t(m[3]) << 24;
}

}  // namespace gf1_test
