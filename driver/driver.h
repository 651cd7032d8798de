// The seam between the device-independent program and a sound device: the
// registry of sound drivers, driver selection and the forwarding operations,
// the output settings, the player's tick hook, and the voice table through
// which the player tells the driver what each hardware voice should play.
// Nothing here touches hardware.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "module/module.h"

// One sound device type; constant apart from `next`.
struct SoundDriver {
    SoundDriver* next;
    const char* name;     // shown in the start-up line
    const char* version;  // shown by driver_list
    int (*is_present)();  // asked only by autodetection
    // Takes sample->length frames from the file's current position (through the
    // sample reader) and stores its handle in sample->handle; 0 with last_error.
    int (*sample_load)(DosFile* file, SampleInfo* sample);
    // Gives back what sample_load took; the driver layer ignores the result.
    int (*sample_unload)(SampleInfo* sample);
    int (*init)();        // 0 with last_error on failure; may change mode_flags
    void (*exit)();
    void (*play_start)(); // output for voice_count voices, timer running; may change mix_frequency
    void (*play_stop)();
};

// Output mode bits of mode_flags.
constexpr uint16_t MODE_STEREO = 0x01;
constexpr uint16_t MODE_16BIT = 0x02;

typedef void (*PlayerTickHook)();

// Output settings, shared by the main program, the player and the driver.
extern SoundDriver* driver_list_head;
extern SoundDriver* current_driver;
extern uint16_t device_number;  // 0 = autodetect, n = n-th driver of the list
extern uint16_t mix_frequency;  // Hz
extern uint16_t mode_flags;     // MODE_*
extern uint8_t master_volume;   // 0..100
extern uint8_t voice_count;     // voices in use
extern uint8_t tempo_bpm;       // the player's tempo, read by the driver's timer
extern PlayerTickHook player_tick_hook;  // called from the driver's timer when set

// What one hardware voice should play; written by the voice operations (from
// the player's tick), read by the driver in the same interrupt.
struct VoiceSlot {
    uint8_t start_pending;  // 1: a requested note the driver has not started yet
    uint8_t swap_pending;   // SWAP_*: the sample below follows at the playing loop's end
    uint16_t flags;         // SMP_* of the sample
    int16_t sample_handle;
    uint32_t start;         // frames from the start of the sample's data
    uint32_t length;
    uint32_t loop_start;
    uint32_t loop_end;      // never beyond length for a looping sample
    uint32_t frequency;     // Hz
    uint8_t volume;         // 0..64
    uint8_t panning;        // 0 left .. 255 right
};

// swap_pending: none, asked for by the player, or armed on the card.
constexpr uint8_t SWAP_NONE = 0;
constexpr uint8_t SWAP_REQUESTED = 1;
constexpr uint8_t SWAP_ARMED = 2;

constexpr uint8_t VOICE_SLOT_COUNT = 32;
constexpr uint32_t VOICE_START_FREQUENCY = 10000;
extern VoiceSlot voice_slots[VOICE_SLOT_COUNT];

// Prepends: the last registered driver comes first.
void driver_register(SoundDriver* driver);
// Prints "n. version" for each driver in list order.
void driver_list();
// Selects driver number device_number (autodetects when 0) and initialises it.
int driver_init();
void driver_exit();
// Resets the slots of voices 0..voice_count-1, then starts the driver.
void driver_play_start();
void driver_play_stop();
int driver_sample_load(DosFile* file, SampleInfo* sample);
void driver_sample_unload(SampleInfo* sample);
void set_player_tick_hook(PlayerTickHook hook);

// Voice operations: they only store values (called inside the interrupt).
// A voice_play whose start is not below length is ignored.
void voice_play(uint8_t voice, int16_t handle, uint32_t start, uint32_t length,
                uint32_t loop_start, uint32_t loop_end, uint16_t flags);
// The sample the voice goes on to when the playing one reaches the end of
// its loop (or its end): its loop, looping. One without a loop plays once
// from its start after a looping sample, and silence follows one that has
// ended; so does a sample without data. Ignored while a note start is
// pending; a later voice_play cancels it.
void voice_swap_at_loop_end(uint8_t voice, int16_t handle, uint32_t length, uint32_t loop_start,
                            uint32_t loop_end, uint16_t flags);
void voice_set_volume(uint8_t voice, uint8_t volume);
void voice_set_frequency(uint8_t voice, uint32_t frequency);
void voice_set_panning(uint8_t voice, uint8_t panning);
