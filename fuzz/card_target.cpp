// Fuzz target for the whole card path: a fresh modelled PC with its
// UltraSound each input, the card opened by the GUS driver, the input loaded
// with all three loaders registered (samples uploaded by DMA into card
// memory), a few hundred milliseconds of emulated time played from the
// card's timer interrupt with the switches and position keys the input's
// last byte chooses, the card's output rendered, then everything freed and
// the card closed, as the main program does for one file.
//
// Beyond the sanitizers it stops on a load that fails without a reason and
// on card memory that freeing the module does not give back whole or a
// free list that has come apart.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "dos/error_texts.h"
#include "dos/host/memory_file.h"
#include "driver/driver.h"
#include "driver/gus_driver.h"
#include "gf1/card_memory.h"
#include "machine/machine.h"
#include "module/loader.h"
#include "module/loaders/mod_loader.h"
#include "module/loaders/noiserunner_loader.h"
#include "module/loaders/mtm_loader.h"
#include "module/loaders/s3m_loader.h"
#include "play_options.h"
#include "player/player.h"

namespace {

constexpr uint32_t PLAY_STEPS = 30;
constexpr uint32_t STEP_US = 10000;  // 300 ms of emulated time in all
constexpr const char* ULTRASND = "220,1,1,11,7";  // the launcher's default card

[[noreturn]] void fail(const char* what, unsigned long value)
{
    std::fprintf(stderr, "fuzz check failed: %s (%lu)\n", what, value);
    std::abort();
}

// Takes the card's line output as a file sink would, keeping only a sum of
// it, so every frame is rendered and read.
class RenderSink : public machine::AudioSink {
public:
    void write(const int16_t* frames, uint32_t count, uint32_t) override
    {
        for (uint32_t i = 0; i < 2 * count; ++i)
            sum_ += uint16_t(frames[i]);
    }

private:
    uint64_t sum_ = 0;
};

bool set_up()
{
    loader_register(&mod_loader);
    loader_register(&noiserunner_loader);  // asked before the MOD loader
    loader_register(&mtm_loader);
    loader_register(&s3m_loader);
    driver_register(&gus_driver);
    sample_store = SampleStore{driver_sample_load, driver_sample_unload};
    setenv("ULTRASND", ULTRASND, 1);
    mix_frequency = 44100;
    mode_flags = MODE_STEREO | MODE_16BIT;
    device_number = 0;
    machine::set_audio_sink(std::make_unique<RenderSink>());
    return true;
}

void player_tick_trampoline()
{
    player_tick();
    tempo_bpm = tempo;
}

void play(Module* module, const PlayOptions& options)
{
    apply_switches(options);
    player_init(module);
    set_player_tick_hook(player_tick_trampoline);
    voice_count = module->channel_count;
    driver_play_start();
    for (uint32_t step = 0; step < PLAY_STEPS && !player_finished(); ++step) {
        press_due_keys(options, step, PLAY_STEPS);
        machine::delay_us(STEP_US);
    }
    driver_play_stop();
    set_player_tick_hook(nullptr);
}

uint32_t card_long(uint32_t address)
{
    const uint8_t* memory = machine::card_memory();
    return uint32_t(memory[address]) | (uint32_t(memory[address + 1]) << 8)
         | (uint32_t(memory[address + 2]) << 16) | (uint32_t(memory[address + 3]) << 24);
}

// Bytes in the card's free list, read straight from card memory; stops the
// run on a list that leaves the card, runs backwards or does not end.
uint32_t free_card_bytes()
{
    const uint32_t size = machine::card_memory_size();
    uint32_t total = 0;
    uint32_t steps = size / GF1_BLOCK_GRANULE;
    for (uint32_t block = gf1_free_list, previous = 0; block != 0; previous = block, block = card_long(block + GF1_BLOCK_NEXT)) {
        if (block <= previous || block > size - GF1_BLOCK_HEADER_SIZE || steps-- == 0)
            fail("card memory free list broken at", block);
        total += card_long(block + GF1_BLOCK_SIZE);
    }
    return total;
}

void check_card_memory_given_back(uint32_t free_before)
{
    for (uint16_t handle = 0; handle < GUS_SAMPLE_HANDLES; ++handle)
        if (gus_card_address[handle] != 0)
            fail("sample handle still holds card memory after free_module", handle);
    const uint32_t free_after = free_card_bytes();
    if (free_after != free_before)
        fail("card memory not given back whole, free bytes now", free_after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = set_up();
    (void)ready;
    machine::Config config;
    config.port_access_ns = 0;
    machine::install(config);
    if (!driver_init())
        fail("the card did not open", 0);
    const uint32_t free_before = free_card_bytes();

    DosFile* file = host_open_memory_file(data, size);
    Module* module = load_module_from_file(file);
    dos_close(file);
    if (module == nullptr && last_error == nullptr)
        fail("a failed load left no reason", 0);
    if (module != nullptr) {
        play(module, play_options_from(data, size));
        free_module(module);
    }
    check_card_memory_given_back(free_before);
    driver_exit();
    return 0;
}
