// The sequencer: positions, rows, note starts and the hand-over of every
// channel's output values to the voice table, one tick at a time.

#include "player/player.h"

#include "driver/driver.h"
#include "module/packed_track.h"
#include "player/periods.h"
#include "player/player_state.h"
#include "player/protracker_effects.h"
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
Module* player_module;
ChannelState channel_states[MAX_CHANNELS];
ChannelState* current_channel;
uint16_t current_channel_number;
volatile uint16_t player_busy;
uint16_t position_step;
uint16_t break_row;
uint16_t current_pattern_rows;
uint8_t pattern_delay;
uint8_t pattern_delay_request;
uint16_t tick;
uint16_t loop_row;
uint16_t loop_count;

namespace {

// Rows of the stand-in for a position whose pattern does not exist.
constexpr uint16_t MISSING_PATTERN_ROWS = ROWS_PER_PATTERN;
// pattern_row one before row 0: where a pattern loop marked on row 0 leaves
// the row counter while a pattern delay repeats the loop's last row.
constexpr uint16_t ROW_BEFORE_FIRST = 0xFFFF;
// current_pattern_rows before the first fetch: no end to reach yet.
constexpr uint16_t ROWS_NOT_FETCHED = 0xFFFF;

// Keeps the compiler from moving the position keys' writes across the busy
// flag; the tick runs in an interrupt that may fall between any two writes.
inline void interrupt_fence()
{
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

void set_current_channel(uint16_t channel)
{
    current_channel = &channel_states[channel];
    current_channel_number = channel;
}

// The pattern played at the current position, or -1 when the position names
// none the module has (it then plays as an empty pattern).
int16_t current_pattern()
{
    const uint16_t position = uint16_t(song_position);
    if (position >= MAX_POSITIONS)
        return -1;
    const uint8_t pattern = player_module->positions[position];
    if (pattern >= player_module->pattern_count)
        return -1;
    return pattern;
}

// The row record of one channel at pattern_row, or null.
const PackedTrack* fetch_channel_row(int16_t pattern, uint16_t channel)
{
    if (pattern < 0)
        return nullptr;
    const Module* module = player_module;
    const uint16_t track = module->pattern_tracks[uint16_t(pattern) * module->channel_count + channel];
    if (track >= module->track_count)
        return nullptr;
    return track_find_row(module->tracks[track], pattern_row);
}

void fetch_rows()
{
    const int16_t pattern = current_pattern();
    current_pattern_rows = pattern < 0 ? MISSING_PATTERN_ROWS : player_module->pattern_rows[pattern];
    for (uint16_t c = 0; c < player_module->channel_count; ++c) {
        set_current_channel(c);
        current_channel->row_data = fetch_channel_row(pattern, c);
        channel_new_row();
    }
}

// A break can land at or past the end of a pattern (break rows go up to 64);
// such a pattern ends at the next row change, not only at its exact end.
bool row_past_pattern_end()
{
    return pattern_row != ROW_BEFORE_FIRST && pattern_row >= current_pattern_rows;
}

// Steps 4 to 8 of a tick: the next row, or the repeated one of a pattern
// delay, at the position any pending step leads to. Returns 0 when the song
// has just ended.
int change_row()
{
    ++pattern_row;
    tick = 0;

    if (pattern_delay_request != 0) {
        pattern_delay = pattern_delay_request;
        pattern_delay_request = 0;
    }
    if (pattern_delay != 0) {
        --pattern_delay;
        if (pattern_delay != 0)
            --pattern_row;
    }

    if (row_past_pattern_end())
        position_step = STEP_FORWARD;

    if (position_step != STEP_NONE) {
        pattern_row = break_row;
        song_position = int16_t(song_position + int16_t(position_step) - 2);
        position_step = STEP_NONE;
        break_row = 0;
        if (player_finished()) {
            if (!restart_when_done)
                return 0;
            song_position = 0;
        }
        if (song_position < 0)
            song_position = int16_t(player_module->position_count - 1);
    }

    if (pattern_delay == 0)
        fetch_rows();
    return 1;
}

void hand_over_channel(uint8_t voice)
{
    ChannelState& s = channel_states[voice];
    s.out_period = clamp_output_period(s.out_period);
    if (s.start_note) {
        voice_play(voice, s.sample_handle, s.start_offset, s.sample_length,
                   s.loop_start, s.loop_end, s.sample_flags);
        s.start_note = 0;
    }
    voice_set_volume(voice, s.out_volume);
    voice_set_panning(voice, player_module->panning[voice]);
    voice_set_frequency(voice, period_frequency(s.out_period));
}

void take_instrument(uint8_t index)
{
    if (index >= player_module->sample_count)
        return;
    const SampleInfo& m = player_module->samples[index];
    ChannelState& s = *current_channel;
    s.sample = index;
    s.sample_handle = m.handle;
    // A file may hold any byte as a sample's volume; the voices take 0..64.
    s.volume = m.volume > VOLUME_MAX ? VOLUME_MAX : m.volume;
    s.out_volume = s.volume;
    s.sample_length = m.length;
    s.middle_c_rate = m.middle_c_rate;
    s.sample_flags = m.flags;
    s.retrig_count = 0;
    s.tremor_pos = 0;
    s.loop_start = m.loop_start;
    s.loop_end = m.loop_end;
}

void take_note(uint8_t note)
{
    ChannelState& s = *current_channel;
    const SampleInfo* m = channel_sample();
    s.note = note;
    const uint16_t p = m ? note_period(note, m->transpose, m->middle_c_rate) : NO_RATE_PERIOD;
    s.porta_target = p;
    s.period = p;
    s.start_note = 1;
    s.start_offset = 0;
    if (!(s.wave_control & WAVE_TREMOLO_KEEP))
        s.tremolo_pos = 0;
    if (!(s.wave_control & WAVE_VIBRATO_KEEP))
        s.vibrato_pos = 0;
}

void run_effect(uint8_t opcode, uint8_t operand)
{
    switch (opcode) {
    case OP_S3M_SET_SPEED: s3m_set_speed(operand); break;
    case OP_S3M_VOLSLIDE: s3m_volume_slide(operand); break;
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

void channel_new_row()
{
    if (current_channel->row_data == nullptr)
        return;
    row_open(current_channel->row_data);
    for (uint8_t opcode = row_next_byte(); opcode != OP_END; opcode = row_next_byte()) {
        if (opcode == OP_NOTE)
            take_note(row_next_byte());
        else if (opcode == OP_INSTRUMENT)
            take_instrument(row_next_byte());
        else
            row_skip_operands(opcode);
    }
}

void channel_run_effects()
{
    ChannelState& s = *current_channel;
    if (s.row_data == nullptr)
        return;
    row_open(s.row_data);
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

void player_init(Module* module)
{
    player_module = module;
    loop_row = 0;
    loop_count = 0;
    song_position = 0;
    speed = module->initial_speed;
    tick = speed;
    pattern_delay_request = 0;
    pattern_delay = 0;
    tempo = module->initial_tempo;
    player_busy = 0;
    pattern_row = 0;
    position_step = STEP_STAY;
    break_row = 0;
    current_pattern_rows = ROWS_NOT_FETCHED;
    // Every field, not only the counters: a sample index or a row pointer left
    // from the previous module would point into freed or foreign tables.
    for (ChannelState& s : channel_states)
        s = ChannelState{};
    set_current_channel(0);
}

void player_tick()
{
    if (player_busy)
        return;
    if (player_finished())
        return;

    ++tick;
    if (tick >= speed && !change_row())
        return;

    const uint8_t channels = player_module->channel_count;
    for (uint16_t c = 0; c < channels; ++c) {
        set_current_channel(c);
        channel_run_effects();
    }
    for (uint8_t c = 0; c < channels; ++c)
        hand_over_channel(c);
}

int player_finished()
{
    return int32_t(song_position) >= int32_t(player_module->position_count) ? 1 : 0;
}

namespace {

void request_position_step(uint16_t step)
{
    player_busy = 1;
    interrupt_fence();
    position_step = step;
    break_row = 0;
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
