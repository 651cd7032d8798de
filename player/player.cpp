// The sequencer, one tick at a time: the row change (the song's flow,
// flow.h, and the row start, row_start.h), every channel's effects, and the
// hand-over of every channel's output values to the voice table.

#include "player/player.h"

#include "driver/driver.h"
#include "module/packed_track.h"
#include "player/flow.h"
#include "player/periods.h"
#include "player/player_state.h"
#include "player/protracker_effects.h"
#include "player/restart_record.h"
#include "player/row_start.h"
#include "player/s3m_effects.h"

// Status values and switches.
int16_t song_position;
uint16_t pattern_row;
uint16_t speed;
uint8_t tempo;
uint16_t restart_when_done = 0;
uint16_t extended_speed_enabled = 1;
uint16_t panning_effects_enabled = 1;

// Sequencer state.
const Module* player_module;
PlaybackRules playing_rules;
DOS_ABOVE_SEGMENT ChannelState channel_states[MAX_CHANNELS];
ChannelState* current_channel;
volatile uint16_t player_busy;
uint16_t tick;

namespace {

uint16_t current_channel_number;  // the index of current_channel
// Songs player_init has started since the program began (modulo 65536).
uint16_t song_count;
// 0..64, scales every channel.
uint8_t global_volume;
// A tempo the song has set for the ticks after this one, or NO_TEMPO.
uint8_t waiting_tempo;
constexpr uint8_t NO_TEMPO = 0;

// Keeps the compiler from moving the position keys' writes across the busy
// flag; the tick runs in an interrupt that may fall between any two writes.
inline void interrupt_fence()
{
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

// What the voice's volume is: the channel's, scaled by the global volume;
// a stopped note is silent.
uint8_t voice_volume(const ChannelState& s)
{
    if (s.note_stopped)
        return 0;
    return uint8_t(uint16_t(s.out_volume) * global_volume / VOLUME_MAX);
}

// A tempo that waited for the tick after the one that set it.
void take_waiting_tempo()
{
    if (waiting_tempo == NO_TEMPO)
        return;
    tempo = waiting_tempo;
    waiting_tempo = NO_TEMPO;
}

void hand_over_channel(uint8_t voice)
{
    ChannelState& s = channel_states[voice];
    // The case: C-0 plays at its own pitch.
    if (song_rules().wide_period_range)
        s.out_period = clamp_wide_output_period(s.out_period);
    else
        s.out_period = clamp_output_period(s.out_period);
    if (s.start_note) {
        voice_play(voice, s.sample_handle, s.start_offset, s.sample_length,
                   s.loop_start, s.loop_end, s.sample_flags);
        s.start_note = 0;
        s.note_stopped = 0;
        s.has_played = 1;
    } else if (s.swap_requested) {
        voice_swap_at_loop_end(voice, s.sample_handle, s.sample_length, s.loop_start, s.loop_end,
                               s.sample_flags);
    }
    s.swap_requested = 0;
    voice_set_volume(voice, voice_volume(s));
    voice_set_panning(voice, s.panning);
    voice_set_frequency(voice, period_frequency(s.out_period));
}

}  // namespace

void channel_cut_note()
{
    current_channel->volume = 0;
    // The case: EC1, then a note-less C20 sounds again.
    current_channel->note_stopped = song_rules().note_cut_stops_note;
}

uint16_t held_note_period(uint8_t note, int8_t transpose, uint16_t rate)
{
    const uint32_t period = note_period_wide(note, transpose, rate);
    const PlaybackRules& rules = song_rules();
    // The case: C-0 is held at C-1.
    if (rules.amiga_period_limits)
        return limit_amiga_period(period);
    // The case: C-0 of a 2000 Hz sample plays at 32767.
    if (rules.note_periods_stop_at_lowest_pitch && period > WIDE_PERIOD_MAX)
        return WIDE_PERIOD_MAX;
    return uint16_t(period);
}

// The pans the song starts with: the module's, whatever effects set before.
void set_current_channel(uint16_t channel)
{
    current_channel = &channel_states[channel];
    current_channel_number = channel;
}

void channels_take_module_pans()
{
    for (uint16_t c = 0; c < MAX_CHANNELS; ++c)
        channel_states[c].panning = player_module->panning[c];
}

void set_song_speed(uint8_t ticks)
{
    speed = ticks;
    tick = 0;
}

void set_global_volume(uint8_t volume)
{
    global_volume = volume;
}

void set_song_tempo(uint8_t bpm)
{
    // The case: F40 times from the tick after.
    if (song_rules().tempo_waits_a_tick)
        waiting_tempo = bpm;
    else
        tempo = bpm;
}

void channel_play_one_word()
{
    ChannelState& s = *current_channel;
    // Never past the sample's data: an empty sample stays empty.
    if (s.sample_length > s.start_offset + ONE_WORD)
        s.sample_length = s.start_offset + ONE_WORD;
    s.sample_flags = uint16_t(s.sample_flags & ~SMP_LOOP);
}

namespace {

// The rate a note is tuned with: the channel's own where the rules say so
// (E5x changes it, a sample number brings back the sample's), else the
// sample's. A channel that has had no sample number has no rate yet.
uint16_t note_rate(const SampleInfo& m)
{
    const uint16_t rate = current_channel->middle_c_rate;
    // The case: E58, then a bare note takes finetune -8.
    return song_rules().notes_take_channel_finetune && rate != 0 ? rate : m.middle_c_rate;
}

}  // namespace

void channel_take_note(uint8_t note, bool sets_target)
{
    ChannelState& s = *current_channel;
    s.arpeggio_sounded = 0;
    const SampleInfo* m = channel_sample();
    s.note = note;
    const uint16_t p = m ? held_note_period(note, m->transpose, note_rate(*m)) : NO_RATE_PERIOD;
    if (sets_target)
        s.porta_target = p;
    s.period = p;
    s.start_note = 1;
    s.start_offset = uint32_t(s.start_shift) * OFFSET_UNIT;
    if (s.one_word_left)
        channel_play_one_word();
    s.swap_requested = 0;
    if (!(s.wave_control & WAVE_TREMOLO_KEEP))
        s.tremolo_pos = 0;
    if (!(s.wave_control & WAVE_VIBRATO_KEEP))
        s.vibrato_pos = 0;
}

namespace {

// A slide after an arpeggio may go on from its last note (see
// s3m_slide_amount), a tone portamento from the note itself (see
// take_row_start): arpeggio_sounded is 2 in an arpeggio's tick, 1 in the
// tick after.
void note_arpeggio(uint8_t operand)
{
    if (operand != 0)
        current_channel->arpeggio_sounded = 2;
}

void run_effect(uint8_t opcode, uint8_t operand)
{
    operand = s3m_shared_parameter(opcode, operand);
    switch (opcode) {
    case OP_S3M_SET_SPEED: s3m_set_speed(operand); break;
    case OP_S3M_VOLSLIDE: s3m_volume_slide(operand); break;
    case OP_S3M_COMBINED_VOLSLIDE: s3m_combined_volume_slide(operand); break;
    case OP_S3M_FINE_VIBRATO: s3m_fine_vibrato(operand); break;
    case OP_S3M_GLOBAL_VOLUME: s3m_set_global_volume(operand); break;
    case OP_S3M_SPECIAL: s3m_special(operand); break;
    case OP_S3M_PARAMETER: break;  // only feeds the shared memory
    case OP_S3M_NOTE_OFF: channel_cut_note(); break;
    case OP_PT_ARPEGGIO:
        note_arpeggio(operand);
        protracker_effect(0, operand);
        break;
    case OP_S3M_PORTA_DOWN: s3m_porta_down(operand); break;
    case OP_S3M_PORTA_UP: s3m_porta_up(operand); break;
    case OP_S3M_TREMOR:
        s3m_tremor(operand);
        current_channel->volume_set_by_effect = 1;
        break;
    case OP_S3M_RETRIG: s3m_retrigger(operand); break;
    case OP_S3M_SET_TEMPO: s3m_set_tempo(operand); break;
    default: protracker_effect(uint8_t(opcode - OP_PT_FIRST), operand); break;
    }
}

}  // namespace

const SampleInfo* channel_sample()
{
    if (current_channel->sample >= player_module->sample_count)
        return nullptr;
    return &player_module->samples[current_channel->sample];
}

void channel_run_effects()
{
    ChannelState& s = *current_channel;
    if (s.row_data == nullptr)
        return;
    row_open(s.row_data);
    s.arpeggio_sounded = uint8_t(s.arpeggio_sounded >> 1);
    s.period_set_by_effect = 0;
    s.volume_set_by_effect = 0;
    for (uint8_t opcode = row_next_byte(); opcode != OP_END; opcode = row_next_byte()) {
        if (opcode >= OP_PT_FIRST && opcode <= OP_LAST)
            run_effect(opcode, row_next_byte());
        else
            row_skip_operands(opcode);
    }
    if (!s.period_set_by_effect)
        s.out_period = s.period;
    if (!s.volume_set_by_effect)
        s.out_volume = s.volume;
}

void player_init(const Module* module)
{
    player_module = module;
    playing_rules = module->rules;
    song_position = 0;
    speed = module->initial_speed;
    tick = speed;
    tempo = module->initial_tempo;
    global_volume = VOLUME_MAX;
    if (module->rules.global_volume_scales && module->initial_global_volume < VOLUME_MAX)
        global_volume = module->initial_global_volume;
    player_busy = 0;
    pattern_row = 0;
    waiting_tempo = NO_TEMPO;
    ++song_count;
    flow_start();
    // Every field, not only the counters: a sample index or a row pointer left
    // from the previous module would point into freed or foreign tables.
    for (ChannelState& s : channel_states)
        s = ChannelState{};
    channels_take_module_pans();
    set_current_channel(0);
}

void player_tick()
{
    if (player_busy)
        return;
    if (player_finished())
        return;

    take_waiting_tempo();
    ++tick;
    if (tick >= speed) {
        tick = 0;
        const uint8_t change = flow_row_change();
        if (change == ROW_SONG_ENDED)
            return;
        if (change == ROW_NEW)
            start_row();
    }

    const uint8_t channels = player_module->channel_count;
    for (uint16_t c = 0; c < channels; ++c) {
        set_current_channel(c);
        channel_run_effects();
    }
    for (uint8_t c = 0; c < channels; ++c)
        hand_over_channel(c);
}

void player_stop()
{
    restart_record_end();
}

int player_finished()
{
    return int32_t(song_position) >= int32_t(player_module->position_count) ? 1 : 0;
}

uint16_t player_restart_count()
{
    return song_flow().restart_count;
}

uint16_t player_song_count()
{
    return song_count;
}

namespace {

void request_position_step(uint16_t step)
{
    player_busy = 1;
    interrupt_fence();
    flow_key_step(step);
    tick = speed;
    interrupt_fence();
    player_busy = 0;
}

}  // namespace

void player_next_position()
{
    request_position_step(STEP_FORWARD);
}

void player_previous_position()
{
    request_position_step(STEP_BACK);
}
