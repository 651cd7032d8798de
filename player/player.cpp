// The sequencer: positions, rows, note starts and the hand-over of every
// channel's output values to the voice table, one tick at a time.

#include "player/player.h"

#include "driver/driver.h"
#include "module/packed_track.h"
#include "player/loop_cycle.h"
#include "player/periods.h"
#include "player/player_state.h"
#include "player/protracker_effects.h"
#include "player/restart_record.h"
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
PlaybackRules playing_rules;
DOS_ABOVE_SEGMENT ChannelState channel_states[MAX_CHANNELS];
ChannelState* current_channel;
uint16_t current_channel_number;
volatile uint16_t player_busy;
uint16_t position_step;
uint16_t break_row;
uint16_t current_pattern_rows;
uint8_t pattern_delay;
uint8_t pattern_delay_request;
uint16_t tick;
uint16_t jump_position;
uint16_t loop_jump_row;
uint16_t loop_row;
uint16_t loop_count;
uint8_t global_volume;
uint8_t row_timing_set;

namespace {

// How often the song has started over (see restart_record.h) or gone once
// more round an endless pattern loop.
uint16_t restart_count;
// Songs player_init has started since the program began (modulo 65536).
uint16_t song_count;
// The pending position step came from a position key, not from the song.
uint16_t step_from_key;
// The song itself has moved to another place since the last row fetch; a
// pattern delay can hold the fetch back for some rows.
uint16_t song_moved;
// The row now ending was held by a pattern delay.
uint16_t row_was_delayed;
// A tempo the song has set for the ticks after this one, or NO_TEMPO.
uint8_t waiting_tempo;
constexpr uint8_t NO_TEMPO = 0;

// Rows of the stand-in for a position whose pattern does not exist.
constexpr uint16_t MISSING_PATTERN_ROWS = ROWS_PER_PATTERN;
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

uint16_t rows_at_current_position()
{
    const int16_t pattern = current_pattern();
    return pattern < 0 ? MISSING_PATTERN_ROWS : player_module->pattern_rows[pattern];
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
    row_timing_set = 0;
    const int16_t pattern = current_pattern();
    current_pattern_rows = rows_at_current_position();
    for (uint16_t c = 0; c < player_module->channel_count; ++c) {
        set_current_channel(c);
        current_channel->row_data = fetch_channel_row(pattern, c);
        channel_new_row();
    }
}

// Each round after a restart is recorded afresh, so that it counts once.
void count_restart()
{
    if (restart_count != 0xFFFF)
        ++restart_count;
    restart_record_clear();
}

// A position the song passes over without playing it: a skip marker, or a
// pattern the file does not have.
bool position_skipped(int16_t position)
{
    if (uint16_t(position) >= MAX_POSITIONS)
        return true;
    const uint8_t pattern = player_module->positions[uint16_t(position)];
    if (scream_tracker_rules() && pattern == POSITION_SKIP)
        return true;
    return pattern >= player_module->pattern_count;
}

// Brings song_position, just moved in `direction` (+1 or -1), to a position
// that plays: wraps below the first position to the last, past the last to
// the first when restart_when_done is set, and passes over skip markers.
// Returns 0 when the song has ended (or holds nothing but markers).
int settle_position(int16_t direction)
{
    const int16_t count = int16_t(player_module->position_count);
    for (int16_t visited = 0; visited <= count; ++visited) {
        if (song_position < 0)
            song_position = int16_t(count - 1);
        if (song_position >= count) {
            if (!restart_when_done)
                return 0;
            song_position = 0;
        }
        if (!position_skipped(song_position))
            return 1;
        song_position = int16_t(song_position + direction);
    }
    song_position = count;
    return 0;
}

// Carries out the pending position step. Returns 0 when the song has ended.
int take_position_step()
{
    song_moved = step_from_key ? 0 : 1;
    // After a position key the song is somewhere new: what it played before
    // tells nothing of a restart.
    if (step_from_key)
        restart_record_clear();
    step_from_key = 0;
    pattern_row = break_row;
    if (position_step == STEP_JUMP)
        song_position = int16_t(jump_position);
    else
        song_position = int16_t(song_position + int16_t(position_step) - 2);
    const int16_t direction = position_step == STEP_BACK ? -1 : 1;
    position_step = STEP_NONE;
    break_row = 0;
    loop_cycle_clear();
    if (!settle_position(direction))
        return 0;
    // A break to a row the pattern does not have starts it at its first row.
    if (pattern_row >= rows_at_current_position())
        pattern_row = 0;
    // Every new pattern starts with a fresh shared loop.
    loop_row = 0;
    loop_count = 0;
    return 1;
}

// The row after the current one: the start of a pattern loop that jumps at
// this row change, else the next row. Under Scream Tracker rules a loop that
// jumps holds back a jump or break of the same row until the loop is done;
// under Protracker rules the jump or break wins. A loop that has come round
// to a state it had before never ends: each round counts as a restart.
void advance_row()
{
    if (loop_jump_row == NO_LOOP_JUMP) {
        ++pattern_row;
        return;
    }
    if (position_step != STEP_NONE && !step_from_key && scream_tracker_rules()) {
        position_step = STEP_NONE;
        break_row = 0;
    }
    const uint16_t loop_start = loop_jump_row;
    loop_jump_row = NO_LOOP_JUMP;
    if (position_step != STEP_NONE)
        return;
    pattern_row = loop_start;
    if (loop_cycle_completed())
        count_restart();
}

// Under Protracker's rules a break or jump in a delayed row lands on the
// row after its target row.
void skip_target_row_after_delay()
{
    const bool song_step = position_step != STEP_NONE && !step_from_key;
    if (row_was_delayed && song_step && song_rules().delayed_break_skips_target_row)
        ++break_row;
    row_was_delayed = 0;
}

// Steps 4 to 8 of a tick: the next row, or the repeated one of a pattern
// delay, at the position any pending step leads to. A pattern delay holds
// the row, and any jump, break or loop of it, until the delay has run out;
// a position key cuts it short. Returns 0 when the song has just ended.
int change_row()
{
    tick = 0;

    if (position_step != STEP_NONE && step_from_key) {
        pattern_delay = 0;
        pattern_delay_request = 0;
    }
    if (pattern_delay_request != 0) {
        pattern_delay = pattern_delay_request;
        pattern_delay_request = 0;
        row_was_delayed = pattern_delay > 1 ? 1 : 0;
    }
    if (pattern_delay != 0) {
        --pattern_delay;
        if (pattern_delay != 0)
            return 1;
    }
    skip_target_row_after_delay();

    advance_row();
    if (pattern_row >= current_pattern_rows && position_step != STEP_JUMP) {
        position_step = STEP_FORWARD;
        step_from_key = 0;
    }
    if (position_step != STEP_NONE && !take_position_step())
        return 0;

    if (restart_record_visit(song_moved)) {
        count_restart();
        // The new round begins with this landing.
        restart_record_visit(1);
    }
    song_moved = 0;
    fetch_rows();
    return 1;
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
    s.volume = limit_volume(m.volume);
    s.out_volume = s.volume;
    s.sample_length = m.length;
    s.middle_c_rate = m.middle_c_rate;
    s.sample_flags = m.flags;
    s.retrig_count = 0;
    s.tremor_pos = 0;
    s.loop_start = m.loop_start;
    s.loop_end = m.loop_end;
    s.start_shift = 0;
    s.one_word_left = 0;
}

// A tone portamento with a sample number under Scream Tracker's rules: the
// playing sample stays, only the new sample's volume is taken.
void take_instrument_volume(uint8_t index)
{
    if (index >= player_module->sample_count)
        return;
    current_channel->volume = limit_volume(player_module->samples[index].volume);
}

// What a row asks of its channel at the row change, read in one pass: the
// instrument and note, and the effects that change how the note is taken.
struct RowStart {
    int16_t instrument;
    int16_t note;
    uint8_t tone_portamento;  // 3xx or 5xy: the note only sets the target
    uint8_t note_delay;       // x of EDx
};

constexpr int16_t NONE = -1;
constexpr uint8_t NOTE_DELAY = 0xD;

// The row start of the channel being fetched.
RowStart row;

void read_row_start()
{
    row = RowStart{NONE, NONE, 0, 0};
    for (uint8_t opcode = row_next_byte(); opcode != OP_END; opcode = row_next_byte()) {
        switch (opcode) {
        case OP_NOTE: row.note = row_next_byte(); break;
        case OP_INSTRUMENT: row.instrument = row_next_byte(); break;
        case OP_PT_TONE_PORTA:
        case OP_PT_TONE_PORTA_VOLSLIDE:
            row.tone_portamento = 1;
            row_next_byte();
            break;
        // Scream Tracker's SDx is the same note delay as EDx.
        case OP_PT_EXTENDED:
        case OP_S3M_SPECIAL: {
            const uint8_t param = row_next_byte();
            if ((param >> 4) == NOTE_DELAY)
                row.note_delay = param & 0x0F;
            break;
        }
        default: row_skip_operands(opcode); break;
        }
    }
}

// A delayed note waits for its tick (see note_delay); one that did not come
// within its row sounds at the next row's first tick if that row has no
// note of its own, at its pitch and without a restart.
void carry_over_waiting_note(bool row_has_note)
{
    ChannelState& s = *current_channel;
    if (!s.note_waiting)
        return;
    s.note_waiting = 0;
    if (row_has_note || !song_rules().late_note_delay_carries_over)
        return;
    channel_take_note(s.waiting_note, false);
    s.start_note = 0;
}

// A sample number without a note (or with a tone portamento) under
// Protracker's rules: the channel takes the new sample's values, but the
// voice plays on and gets the new sample at the end of its loop. A voice
// that no note has started has nothing to play on.
bool swaps_sample()
{
    return song_rules().lone_sample_swaps_at_loop_end && (row.note == NONE || row.tone_portamento) &&
           current_channel->has_played;
}

void take_row_start()
{
    ChannelState& s = *current_channel;
    carry_over_waiting_note(row.note != NONE);
    const bool keep_sample = song_rules().tone_porta_keeps_sample && row.tone_portamento;
    if (row.instrument != NONE) {
        if (keep_sample)
            take_instrument_volume(uint8_t(row.instrument));
        else
            take_instrument(uint8_t(row.instrument));
    }
    if (row.note != NONE) {
        // A stopped note sounds again when its voice starts; a tone
        // portamento to a note brings the voice back at once.
        if (keep_sample)
            s.note_stopped = 0;
        if (row.note_delay != 0 && song_rules().note_delay_holds_pitch) {
            s.note_waiting = 1;
            s.waiting_note = uint8_t(row.note);
        } else {
            const bool sets_target = row.tone_portamento || !song_rules().porta_target_kept_until_reached;
            channel_take_note(uint8_t(row.note), sets_target);
        }
    }
    if (row.instrument != NONE && swaps_sample() && row.instrument < player_module->sample_count)
        s.swap_requested = 1;
}

}  // namespace

void channel_cut_note()
{
    current_channel->volume = 0;
    current_channel->note_stopped = song_rules().note_cut_stops_note;
}

void set_song_tempo(uint8_t bpm)
{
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
    return song_rules().notes_take_channel_finetune && rate != 0 ? rate : m.middle_c_rate;
}

}  // namespace

void channel_take_note(uint8_t note, bool sets_target)
{
    ChannelState& s = *current_channel;
    s.arpeggio_sounded = 0;
    const SampleInfo* m = channel_sample();
    s.note = note;
    const uint16_t p = m ? note_period(note, m->transpose, note_rate(*m)) : NO_RATE_PERIOD;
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
// s3m_slide_amount): arpeggio_sounded is 2 in an arpeggio's tick, 1 in the
// tick after.
void note_arpeggio(uint8_t operand)
{
    if (operand != 0 && song_rules().slides_follow_arpeggio)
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

void channel_new_row()
{
    if (current_channel->row_data == nullptr) {
        carry_over_waiting_note(false);
        return;
    }
    row_open(current_channel->row_data);
    read_row_start();
    take_row_start();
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

void player_init(Module* module)
{
    player_module = module;
    playing_rules = module->rules;
    loop_row = 0;
    loop_count = 0;
    loop_jump_row = NO_LOOP_JUMP;
    jump_position = 0;
    song_position = 0;
    speed = module->initial_speed;
    tick = speed;
    pattern_delay_request = 0;
    pattern_delay = 0;
    tempo = module->initial_tempo;
    global_volume = VOLUME_MAX;
    if (module->rules.global_volume_scales && module->initial_global_volume < VOLUME_MAX)
        global_volume = module->initial_global_volume;
    player_busy = 0;
    pattern_row = 0;
    position_step = STEP_STAY;
    break_row = 0;
    current_pattern_rows = ROWS_NOT_FETCHED;
    step_from_key = 0;
    song_moved = 0;
    row_was_delayed = 0;
    waiting_tempo = NO_TEMPO;
    restart_count = 0;
    ++song_count;
    restart_record_start(module->position_count);
    loop_cycle_clear();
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

    take_waiting_tempo();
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
    return restart_count;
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
    position_step = step;
    step_from_key = 1;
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
