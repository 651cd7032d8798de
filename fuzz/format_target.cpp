// Fuzz target for one module format (the loader named by FUZZ_LOADER at build
// time): the input is a module file, handed to the load driver from memory
// with only that format's loader registered; a module that loads is played
// for a few hundred player ticks without a card, with the switches and
// position keys the input's last byte chooses, then freed.
//
// Beyond the sanitizers it stops on what a driver must never be handed: a
// load that fails without a reason, a volume above 64, a note start outside
// its sample's data, and samples still held after the module is freed.
#include <cstdio>
#include <cstdlib>

#include "common/host_memory_driver.h"
#include "dos/error_texts.h"
#include "dos/host/memory_file.h"
#include "driver/driver.h"
#include "module/loader.h"
#include "module/loaders/mod_loader.h"
#include "module/loaders/mtm_loader.h"
#include "module/loaders/s3m_loader.h"
#include "play_options.h"
#include "player/player.h"

namespace {

constexpr uint32_t PLAYER_TICKS = 400;
constexpr int16_t DRIVER_HANDLES = 125;
constexpr uint8_t VOLUME_MAX = 64;

[[noreturn]] void fail(const char* what, unsigned value)
{
    std::fprintf(stderr, "fuzz check failed: %s (%u)\n", what, value);
    std::abort();
}

bool set_up()
{
    loader_register(&FUZZ_LOADER);
    host_memory::use();
    return true;
}

uint32_t frame_bytes(const VoiceSlot& slot)
{
    return (slot.flags & SMP_16BIT) != 0 ? 2 : 1;
}

void check_voice_slots(uint8_t voices)
{
    for (uint8_t v = 0; v < voices; ++v) {
        VoiceSlot& slot = voice_slots[v];
        if (slot.volume > VOLUME_MAX)
            fail("voice volume above 64", slot.volume);
        if (!slot.start_pending)
            continue;
        const size_t held = host_memory::sample_data(slot.sample_handle).size();
        if (held == 0)
            fail("note start on a handle the driver does not hold", unsigned(slot.sample_handle));
        if (slot.start >= slot.length || uint64_t(slot.length) * frame_bytes(slot) > held)
            fail("note start outside its sample's data", slot.start);
        slot.start_pending = 0;  // as a driver does once it has started the note
    }
}

void check_nothing_held()
{
    for (int16_t handle = 0; handle < DRIVER_HANDLES; ++handle)
        if (!host_memory::sample_data(handle).empty())
            fail("sample still held after free_module", unsigned(handle));
}

// As the main program plays a file, with the ticks run directly.
void play(Module* module, const PlayOptions& options)
{
    apply_switches(options);
    voice_count = module->channel_count;
    driver_play_start();
    player_init(module);
    for (uint32_t n = 0; n < PLAYER_TICKS && !player_finished(); ++n) {
        press_due_keys(options, n, PLAYER_TICKS);
        player_tick();
        check_voice_slots(module->channel_count);
    }
    driver_play_stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = set_up();
    (void)ready;
    DosFile* file = host_open_memory_file(data, size);
    Module* module = load_module_from_file(file);
    dos_close(file);
    if (module == nullptr) {
        if (last_error == nullptr)
            fail("a failed load left no reason", 0);
        check_nothing_held();
        return 0;
    }
    play(module, play_options_from(data, size));
    free_module(module);
    check_nothing_held();
    return 0;
}
