// The driver registry, driver selection, the forwarding operations, the
// output settings and the voice table.
#include "driver/driver.h"

#include "dos/error_texts.h"

// Keeps the sound drivers in a linked list, selects one by its place there and passes the
// program's operations on through its function pointers. Drivers have to be registered before
// driver_init, which sets current_driver; the forwarding calls go straight through that pointer,
// so they must come after a driver has been selected. The voice operations call no driver: they
// leave values in voice_slots, and the two pending fields mark a sample there as ready to be taken
// up.
SoundDriver* driver_list_head = nullptr;
SoundDriver* current_driver = nullptr;
uint16_t device_number = 0;
uint16_t mix_frequency = 44100;
uint16_t mode_flags = 0;
uint8_t master_volume = 80;
uint8_t voice_count = 0;
uint8_t tempo_bpm = 125;
PlayerTickHook player_tick_hook = nullptr;

DOS_ABOVE_SEGMENT VoiceSlot voice_slots[VOICE_SLOT_COUNT];

namespace {

constexpr uint8_t PAN_RIGHT = 255;
constexpr uint8_t PAN_LEFT = 0;

// The number (from 1) of the first driver that is present, or 0.
uint16_t detect_device()
{
    // Counts in step with driver_by_number: if A and then B register, B is 1 and A is 2, so 2
    // comes back when only A is present.
    uint16_t number = 1;
    for (SoundDriver* driver = driver_list_head; driver != nullptr; driver = driver->next, ++number)
        if (driver->is_present() != 0)
            return number;
    return 0;
}

SoundDriver* driver_by_number(uint16_t number)
{
    SoundDriver* driver = driver_list_head;
    // A number past the end stops at null, which driver_init reports as out of range; 0 would give
    // the head just as 1 does.
    for (uint16_t n = 1; driver != nullptr && n < number; ++n)
        driver = driver->next;
    return driver;
}

}  // namespace

void driver_register(SoundDriver* driver)
{
    // Each registration moves the numbers of the earlier drivers up by one.
    driver->next = driver_list_head;
    driver_list_head = driver;
}

void driver_list()
{
    int number = 1;
    for (SoundDriver* driver = driver_list_head; driver != nullptr; driver = driver->next)
        dos_printf("%d. %s\n", number++, driver->version);
}

int driver_init()
{
    if (device_number == 0) {
        // The detected number stays in device_number, so a later call does not probe again.
        device_number = detect_device();
        if (device_number == 0) {
            last_error = TEXT_NO_SOUND_DEVICE;
            return 0;
        }
    }
    SoundDriver* driver = driver_by_number(device_number);
    if (driver == nullptr) {
        last_error = TEXT_DEVICE_OUT_OF_RANGE;
        return 0;
    }
    current_driver = driver;
    return driver->init();
}

void driver_exit()
{
    current_driver->exit();
}

void driver_play_start()
{
    // Done before play_start, after which the driver's timer may read the slots.
    for (uint8_t v = 0; v < voice_count && v < VOICE_SLOT_COUNT; ++v) {
        VoiceSlot& slot = voice_slots[v];
        slot.start_pending = 0;
        slot.swap_pending = SWAP_NONE;
        slot.flags = 0;
        slot.sample_handle = 0;
        slot.frequency = VOICE_START_FREQUENCY;
        slot.volume = 0;
        slot.panning = v % 2 == 0 ? PAN_RIGHT : PAN_LEFT;
    }
    current_driver->play_start();
}

void driver_play_stop()
{
    current_driver->play_stop();
}

int driver_sample_load(DosFile* file, SampleInfo* sample)
{
    return current_driver->sample_load(file, sample);
}

void driver_sample_unload(SampleInfo* sample)
{
    current_driver->sample_unload(sample);
}

void set_player_tick_hook(PlayerTickHook hook)
{
    player_tick_hook = hook;
}

// ---------------------------------------------------------------- voices

namespace {

__attribute__((noinline)) void store_sample(VoiceSlot& slot, int16_t handle, uint32_t length, uint32_t loop_start, uint32_t loop_end,
                  uint16_t flags)
{
    // A looping sample of 1000 frames with a loop_end of 1200 gets 1000; without SMP_LOOP the
    // value is stored as given.
    if ((flags & SMP_LOOP) != 0 && loop_end > length)
        loop_end = length;
    slot.flags = flags;
    slot.sample_handle = handle;
    slot.length = length;
    slot.loop_start = loop_start;
    slot.loop_end = loop_end;
}

}  // namespace

void voice_play(uint8_t voice, int16_t handle, uint32_t start, uint32_t length,
                uint32_t loop_start, uint32_t loop_end, uint16_t flags)
{
    // Leaves the slot untouched, including a note still pending; a length of 0 always ends here.
    if (start >= length)
        return;
    VoiceSlot& slot = voice_slots[voice];
    store_sample(slot, handle, length, loop_start, loop_end, flags);
    slot.start = start;
    slot.swap_pending = SWAP_NONE;
    slot.start_pending = 1;  // last: the note is complete when the driver sees it
}

void voice_swap_at_loop_end(uint8_t voice, int16_t handle, uint32_t length, uint32_t loop_start,
                            uint32_t loop_end, uint16_t flags)
{
    VoiceSlot& slot = voice_slots[voice];
    // The pending note's sample is still in these same fields, and storing would overwrite it.
    if (slot.start_pending)
        return;
    store_sample(slot, handle, length, loop_start, loop_end, flags);
    slot.swap_pending = SWAP_REQUESTED;  // last, as for a start
}

void voice_set_volume(uint8_t voice, uint8_t volume)
{
    voice_slots[voice].volume = volume;
}

void voice_set_frequency(uint8_t voice, uint32_t frequency)
{
    voice_slots[voice].frequency = frequency;
}

void voice_set_panning(uint8_t voice, uint8_t panning)
{
    voice_slots[voice].panning = panning;
}
