// Card open and close: the whole card brought up for playing and taken down
// again.
#include "gf1/gf1.h"

namespace {

constexpr uint8_t OPEN_MIX_CONTROL = GF1_MIX_LINE_IN_OFF | GF1_MIX_LINE_OUT_OFF | GF1_MIX_LATCHES_ON;
constexpr uint8_t CLOSED_VOICES = 14;

// The tables have entries for DMA channels 0..7 and IRQ lines 0..15 only.
bool config_fits_tables(const Gf1Config& c)
{
    return c.dma1 <= GF1_MAX_DMA_CHANNEL && c.dma2 <= GF1_MAX_DMA_CHANNEL
           && c.irq1 <= GF1_MAX_IRQ_LINE && c.irq2 <= GF1_MAX_IRQ_LINE;
}

enum class Vectors : uint8_t { keep, install };

// The card brought up for a voice count: output, input and microphone off,
// the reset, the latches, the interrupt lines unmasked, output on. The open
// installs the interrupt vectors on the way, once the reset has taken the
// count and before the lines are unmasked; later set-ups keep them.
Gf1Result bring_up(uint8_t voices, Vectors vectors)
{
    gf1_active_voices = voices;
    gf1_line_in_off();
    gf1_mic_off();
    gf1_line_out_off();
    Gf1Result r = gf1_reset(voices);
    if (r != GF1_OK)
        return r;
    const Gf1Config& c = gf1_config;
    gf1_set_interface(c.dma1, c.dma2, c.irq1, c.irq2);
    if (vectors == Vectors::install)
        gf1_install_handlers(c.irq1, c.irq2);
    gf1_enable_irqs(c.irq1, c.irq2);
    gf1_line_out_on();
    return GF1_OK;
}

}  // namespace

Gf1Result gf1_open(const Gf1Config& config, uint8_t voices)
{
    if (!config_fits_tables(config))
        return GF1_BAD_CONFIG;
    gf1_config = config;
    gf1_mix_control = OPEN_MIX_CONTROL;
    gf1_active_voices = voices;

    if (gf1_probe(config.port) == GF1_NO_CARD)
        return GF1_NO_CARD;
    Gf1Result r = bring_up(voices, Vectors::install);
    if (r != GF1_OK)
        return r;
    gf1_dma_learn_address_form();
    gf1_mem_init();
    return GF1_OK;
}

Gf1Result gf1_card_setup(uint8_t voices)
{
    return bring_up(voices, Vectors::keep);
}

Gf1Result gf1_close()
{
    gf1_line_out_off();
    gf1_line_in_off();
    gf1_mic_off();
    gf1_reset(CLOSED_VOICES);
    gf1_disable_irqs(gf1_config.irq1, gf1_config.irq2);
    gf1_restore_handlers(gf1_config.irq1, gf1_config.irq2);
    return GF1_OK;
}
