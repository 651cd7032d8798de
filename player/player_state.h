// The player's inner state: one ChannelState per channel, which the row start
// (row_start.cpp) and the effect operations (protracker_effects.cpp,
// s3m_effects.cpp) act on through `current_channel`, and what those units
// read of the sequencer (player.cpp). The song's flow is in flow.h.
#pragma once

#include <cstdint>

#include "module/module.h"
#include "module/packed_track.h"
#include "player/periods.h"

struct ChannelState {
    uint8_t start_note;            // 1: start the voice at the end of this tick
    uint8_t sample;                // index into the module's samples
    int16_t sample_handle;         // copies of that sample's fields
    uint16_t sample_flags;
    uint16_t start_shift;          // where notes start, in sample-offset steps; 0 after a sample number
    uint32_t sample_length;
    uint32_t start_offset;         // frame the next voice start begins at
    uint32_t loop_start;
    uint32_t loop_end;
    uint8_t out_volume;            // what the driver gets at the end of the tick
    uint8_t note_waiting;          // 1: waiting_note is held back by a note delay
    uint16_t out_period;
    uint8_t note;                  // the last note read
    uint8_t waiting_note;
    uint16_t period_set_by_effect; // an effect wrote out_period in this tick
    uint16_t volume_set_by_effect; // an effect wrote out_volume in this tick
    const PackedTrack* row_data;   // this channel's record of the current row
    uint8_t retrig_count;          // ticks until the next retrigger
    uint8_t swap_requested;        // 1: the voice takes the new sample at its loop end
    uint16_t middle_c_rate;        // the rate the channel's pitch is worked out with
    uint8_t volume;                // base volume 0..64
    uint16_t period;               // base period
    uint16_t porta_target;         // target of the tone portamento
    uint16_t slide_speed;          // portamento up/down memory
    uint16_t porta_speed;          // tone portamento memory
    uint8_t tremor_pos;
    uint8_t volume_slide_memory;   // S3M volume slide memory
    uint8_t retrig_interval;       // S3M retrigger memories
    uint8_t retrig_volume_change;
    uint8_t wave_control;          // see WAVE_* below
    int8_t vibrato_pos;
    uint8_t vibrato_speed;
    uint8_t vibrato_depth;
    int8_t tremolo_pos;
    uint8_t tremolo_speed;
    uint8_t tremolo_depth;
    uint16_t offset_memory;        // sample offset memory, parameter x 256
    uint16_t loop_row;             // Protracker pattern loop: the marked row
    uint16_t loop_count;           // and the repeats still to play
    uint8_t effect_memory;         // Scream Tracker's shared last parameter
    uint8_t note_stopped;          // cut or stopped: silent until a new note
    uint8_t arpeggio_sounded;      // 2 in a tick an arpeggio set the pitch, then 1
    uint8_t one_word_left;         // a sample offset past the end: notes play one word
    uint8_t has_played;            // a note has started the voice since the song began
    uint8_t panning;               // 0 left .. 255 right; the module's until an effect sets it
};

// Frames per sample-offset step.
constexpr uint16_t OFFSET_UNIT = 256;
// What a sample offset past the end leaves a channel to play, in frames.
constexpr uint16_t ONE_WORD = 2;

// wave_control: vibrato waveform in bits 0-1, tremolo waveform in bits 4-5;
// the keep bits leave the phase alone when a note starts.
constexpr uint8_t WAVE_VIBRATO_MASK = 0x03;
constexpr uint8_t WAVE_VIBRATO_KEEP = 0x08;
constexpr uint8_t WAVE_TREMOLO_SHIFT = 4;
constexpr uint8_t WAVE_TREMOLO_KEEP = 0x80;

constexpr uint8_t VOLUME_MAX = 64;

// What the other units read of the sequencer; the song's flow (breaks,
// jumps, delays, loops) is in flow.h. They change it only through the
// functions below.
extern const Module* player_module;
extern ChannelState channel_states[MAX_CHANNELS];
extern ChannelState* current_channel;
extern volatile uint16_t player_busy;
extern uint16_t tick;           // tick within the row, 0 = its first
// Makes channel c the one the effects act on.
void set_current_channel(uint16_t channel);

// Every tick: the effects of current_channel's row, then its output values.
void channel_run_effects();

// Takes a note on current_channel: its period, a voice start, the wave
// phases; `sets_target` makes the period the tone portamento's target too.
void channel_take_note(uint8_t note, bool sets_target);

// The period a channel holds for a note, inside the range the song's rules
// give (see note_period).
uint16_t held_note_period(uint8_t note, int8_t transpose, uint16_t rate);

// A period kept inside the Amiga range.
inline uint16_t limit_amiga_period(uint32_t period)
{
    if (period < AMIGA_PERIOD_MIN)
        return AMIGA_PERIOD_MIN;
    if (period > AMIGA_PERIOD_MAX)
        return AMIGA_PERIOD_MAX;
    return uint16_t(period);
}

// Under Protracker's rules, after a sample offset past the end: the note
// current_channel starts plays one word from its start, and no loop.
void channel_play_one_word();

// The sample current_channel plays, or null when the module has none there.
const SampleInfo* channel_sample();

// The tracker rules the playing song follows, copied from the module by
// player_init so that the effects reach them directly.
extern PlaybackRules playing_rules;
inline const PlaybackRules& song_rules()
{
    return playing_rules;
}

// A volume byte from a file or a command: above 64 is 64.
inline uint8_t limit_volume(uint8_t volume)
{
    return volume > VOLUME_MAX ? VOLUME_MAX : volume;
}

// Sets the tempo: at once, or from the next tick on where the rules say so.
void set_song_tempo(uint8_t bpm);
// Sets the speed; the row goes on from its first tick.
void set_song_speed(uint8_t ticks);
// Sets the song's global volume, 0..64.
void set_global_volume(uint8_t volume);
// Every channel's pan back to the module's.
void channels_take_module_pans();

// Silences current_channel: its volume 0 and, under Scream Tracker's rules,
// its note stopped until the next one starts.
void channel_cut_note();

// A volume after a change, read as signed: below 0 becomes 0, above 64 is 64.
inline uint8_t clamp_volume(uint8_t volume)
{
    const int8_t value = int8_t(volume);
    if (value < 0)
        return 0;
    if (value > VOLUME_MAX)
        return VOLUME_MAX;
    return uint8_t(value);
}
