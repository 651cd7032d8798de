// What a fuzz input asks of the run besides the module itself: its last byte
// chooses the switches /r, /x and /p and which of a fixed set of position
// keys ('+', '-') are pressed while the song plays. The whole input is still
// the module file, so a saved input plays as it is in build/plinkar.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlayOptions {
    bool restart_when_done;     // /r
    bool no_extended_speed;     // /x
    bool no_panning_effects;    // /p
    uint8_t key_presses;        // one bit per entry of the key table
};

PlayOptions play_options_from(const uint8_t* data, size_t size);

// Sets the player's switches as the main program's switch scan does,
// starting from the defaults, so nothing of the previous input stays.
void apply_switches(const PlayOptions& options);

// Presses the keys due when `step` of a run of `steps` steps has been
// reached (each key once, at its share of the run).
void press_due_keys(const PlayOptions& options, uint32_t step, uint32_t steps);
