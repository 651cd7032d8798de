// Building a fresh machine, and what tests may inspect of it.
#include <memory>

#include "machine/pc.h"

namespace machine {
namespace {

std::unique_ptr<Pc> current;

void reset_vectors(Pc& m)
{
    for (Vector& vector : m.vectors)
        vector = Vector{default_entry, BIOS_SEGMENT};
    m.vectors[IRQ9_VECTOR] = Vector{bios_irq9_entry, BIOS_SEGMENT};
}

}  // namespace

Pc* installed_machine = nullptr;

Pc* installed_pc()
{
    return installed_machine;
}

Pc& install_default()
{
    install(Config{});
    return *current;
}

void install(const Config& config)
{
    render_waiting_frames();  // the old machine's, for the sink that stays
    current = std::make_unique<Pc>();
    installed_machine = current.get();
    Pc& m = *current;
    m.config = config;
    m.reserve_next = RESERVE_START;
    reset_vectors(m);
    pics_reset(m.pics);
    dma_reset(m.dma);
    card_power_up(m.card, config.card_present, config.card_port, config.card_dram_kb, 0);
    m.card.dma_as_dosbox = config.card_dma_as_dosbox;
    m.card.render_waiting_frames = render_waiting_frames;
    m.card.render_frames_reading_memory = render_frames_reading_memory;
    ems_install(m.ems, config.ems_present, config.ems_pages, m.conventional.data());
}

const Config& config()
{
    return pc().config;
}

uint8_t* card_memory()
{
    render_waiting_frames();  // the caller may write what they play
    return pc().card.memory.data();
}

uint32_t card_memory_size()
{
    return pc().card.memory_size;
}

uint8_t card_active_voices()
{
    return pc().card.active_voices;
}

uint32_t card_output_rate()
{
    return card_rate(pc().card);
}

}  // namespace machine
