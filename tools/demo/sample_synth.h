// The demo songs' instruments, computed in code: drums from noise and sine
// sweeps, a plucked bass, a looping lead, a chord pulse and a pad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// Rate at which a sample plays for the note C-4 when its finetune is 0.
constexpr double REFERENCE_RATE = 8363.0;

// One instrument as the writers take it: frames in -1..1, the loop and the
// defaults each format stores beside the data.
struct Sample {
    std::string name;
    std::vector<float> frames;
    size_t loop_start = 0;
    size_t loop_end = 0;       // frame just behind the loop; 0 = plays once
    uint8_t volume = 64;       // default volume 0..64
    uint16_t middle_c_rate = 8363;
    bool sixteen_bit = false;  // stored as 16-bit words where the format has them

    bool loops() const { return loop_end > loop_start; }
};

// Drums, rendered at twice the reference rate: they sound as made for C-5.
Sample make_kick();
Sample make_snare();
Sample make_hihat();

// Pitched instruments. `cycle` is the length of one wave period in frames:
// 32 frames sound the written note at the reference rate, 64 an octave lower.
Sample make_plucked_bass();   // one-shot, cycle 64
Sample make_lead();           // bright attack into a looped cycle of 32
Sample make_chord_pulse();    // short stab with a quiet looped tail, cycle 32
// Slow-attack detuned pad, looped, cycle 64; played at `middle_c_rate` it
// sounds the written note when the rate is twice the reference rate.
Sample make_pad(uint16_t middle_c_rate, bool sixteen_bit);

// Frames as stored: signed 8-bit and signed 16-bit, rounded and clipped.
int8_t to_signed8(float frame);
int16_t to_signed16(float frame);

}  // namespace demo
