#include "player/protracker_effects.h"

#include "player/periods.h"
#include "player/player.h"
#include "player/flow.h"
#include "player/player_state.h"
#include "player/s3m_effects.h"

const uint8_t vibrato_sine[32] = {
    0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24,
};

namespace {

// Waveforms of wave_control's two 2-bit fields. The fourth code names no
// wave of its own and plays as the square.
enum Waveform : uint8_t {
    WAVE_SINE = 0,
    WAVE_RAMP = 1,
    WAVE_SQUARE = 2,
    WAVE_UNDEFINED = 3,
};

constexpr uint8_t SLIDE_UNIT = 4;        // Protracker period units are 4 of ours
constexpr uint8_t BREAK_ROW_MAX = 64;
constexpr uint8_t TEMPO_THRESHOLD = 32;  // Fxx from here on sets the tempo
// Where speed and tempo reset each other, what a tempo sets the speed to and
// a speed the tempo.
constexpr uint8_t LINKED_SPEED = 6;
constexpr uint8_t LINKED_TEMPO = 125;
// The ends of Protracker's period table, C-1 and B-3, in note numbers.
constexpr uint8_t TABLE_LOWEST_NOTE = 36;
constexpr uint8_t TABLE_HIGHEST_NOTE = 71;

constexpr uint8_t high_nibble(uint8_t value) { return value >> 4; }
constexpr uint8_t low_nibble(uint8_t value) { return value & 0x0F; }

bool first_tick() { return tick == 0; }

// Under Protracker's rules vibrato and tremolo leave the first tick of a
// row to the base values.
bool wave_rests()
{
    // The case: a row of 4F8 after one keeps tick 0 at the note.
    return first_tick() && song_rules().vibrato_rests_on_first_tick;
}

// Amplitude 0..255 of a vibrato or tremolo wave at a phase.
uint8_t wave_amplitude(uint8_t waveform, int8_t phase)
{
    const uint8_t i = uint8_t((phase >> 2) & 31);
    switch (waveform) {
    case WAVE_SINE:
        return vibrato_sine[i];
    case WAVE_RAMP:
        return phase < 0 ? uint8_t(255 - i * 8) : uint8_t(i * 8);
    case WAVE_SQUARE:
    case WAVE_UNDEFINED:
    default:
        return 255;
    }
}

void set_channel_panning(uint8_t panning)
{
    if (panning_effects_enabled)
        current_channel->panning = panning;
}

// The period of the channel's note at the channel's rate, shifted by an
// arpeggio offset.
uint16_t channel_note_period(uint8_t offset)
{
    const SampleInfo* m = channel_sample();
    const int8_t transpose = m ? m->transpose : 0;
    return held_note_period(uint8_t(current_channel->note + offset), transpose, current_channel->middle_c_rate);
}

void arpeggio(uint8_t param)
{
    if (param == 0)
        return;
    uint8_t offset = 0;
    switch (tick % 3) {
    case 1: offset = high_nibble(param); break;
    case 2: offset = low_nibble(param); break;
    }
    ChannelState& s = *current_channel;
    s.period_set_by_effect = 1;
    // Protracker looks the note up in its period table: the first note past
    // B-3 reads the table's end marker and is silent, the ones after it
    // wrap round to C-1.
    const uint8_t note = uint8_t(s.note + offset);
    // The case: 001 on B-3 itself: the note past B-3 is silent.
    if (song_rules().arpeggio_wraps_past_top && s.note <= TABLE_HIGHEST_NOTE && note > TABLE_HIGHEST_NOTE) {
        if (note == TABLE_HIGHEST_NOTE + 1) {
            s.out_period = s.period;
            s.out_volume = 0;
            s.volume_set_by_effect = 1;
            return;
        }
        offset = uint8_t(offset - (TABLE_HIGHEST_NOTE - TABLE_LOWEST_NOTE + 2));
    }
    s.out_period = channel_note_period(offset);
}

void remember_slide_speed(uint8_t param)
{
    if (param != 0)
        current_channel->slide_speed = uint16_t(param * SLIDE_UNIT);
}

// Moves the base period by the remembered amount on later ticks, up in
// pitch (smaller) or down. Under Protracker's rules a slide up stops at B-3
// and a slide down at C-1 of the channel's finetune, also when the period
// would wrap round.
void slide_period(bool up)
{
    ChannelState& s = *current_channel;
    if (first_tick())
        return;
    const uint16_t from = s.period;
    uint16_t period = up ? uint16_t(from - s.slide_speed) : uint16_t(from + s.slide_speed);
    // A channel that has had no instrument has no rate, so no table.
    // The case: 101 from B-3 stays at B-3.
    if (song_rules().slides_stop_at_table_ends && s.middle_c_rate != 0) {
        const uint16_t end = note_period(up ? TABLE_HIGHEST_NOTE : TABLE_LOWEST_NOTE, 0, s.middle_c_rate);
        if (up ? (period < end || period > from) : (period > end || period < from))
            period = end;
    }
    s.period = period;
}

void portamento_up(uint8_t param)
{
    remember_slide_speed(param);
    slide_period(true);
}

void portamento_down(uint8_t param)
{
    remember_slide_speed(param);
    slide_period(false);
}

void tone_portamento(uint8_t param)
{
    current_channel->start_note = 0;  // a note in this row only sets the target
    if (param != 0)
        current_channel->porta_speed = uint16_t(param * SLIDE_UNIT);
    tone_portamento_step();
    current_channel->period_set_by_effect = 1;
}

}  // namespace

void remember_vibrato(uint8_t param)
{
    if (low_nibble(param) != 0)
        current_channel->vibrato_depth = low_nibble(param);
    if (high_nibble(param) != 0)
        current_channel->vibrato_speed = uint8_t(high_nibble(param) * 4);
}

namespace {

void vibrato(uint8_t param)
{
    remember_vibrato(param);
    if (wave_rests())
        return;
    vibrato_step();
    current_channel->period_set_by_effect = 1;
}

void tone_portamento_volume_slide(uint8_t param)
{
    current_channel->start_note = 0;
    tone_portamento_step();
    volume_slide(param);
    current_channel->period_set_by_effect = 1;
}

void vibrato_volume_slide(uint8_t param)
{
    volume_slide(param);
    if (wave_rests())
        return;
    vibrato_step();
    current_channel->period_set_by_effect = 1;
}

void tremolo(uint8_t param)
{
    ChannelState& s = *current_channel;
    if (low_nibble(param) != 0)
        s.tremolo_depth = low_nibble(param);
    if (high_nibble(param) != 0)
        s.tremolo_speed = uint8_t(high_nibble(param) * 4);
    if (wave_rests())
        return;
    tremolo_step();
    s.volume_set_by_effect = 1;
}

// Protracker moves the channel's sample start by the offset, taking it off
// what is left to play; an offset of all that is left or more keeps the
// start and leaves one word.
void move_channel_start()
{
    ChannelState& s = *current_channel;
    const uint32_t start = uint32_t(s.start_shift) * OFFSET_UNIT;
    uint32_t left = s.sample_length > start ? s.sample_length - start : 0;
    if (s.one_word_left)
        left = ONE_WORD;
    if (s.offset_memory >= left)
        s.one_word_left = 1;
    else
        s.start_shift = uint16_t(s.start_shift + s.offset_memory / OFFSET_UNIT);
}

// On the row's first tick only. In a row with a note Protracker moves the
// start for the note, which starts there, and then once more, so later
// notes without a sample number begin twice as far in; in a row without a
// note it moves the start once and leaves the playing voice alone.
void move_start_by_offset()
{
    ChannelState& s = *current_channel;
    if (!first_tick())
        return;
    if (s.start_note) {
        move_channel_start();
        s.start_offset = uint32_t(s.start_shift) * OFFSET_UNIT;
        if (s.one_word_left)
            channel_play_one_word();
    }
    move_channel_start();
}

void sample_offset(uint8_t param)
{
    ChannelState& s = *current_channel;
    if (param != 0)
        s.offset_memory = uint16_t(param * OFFSET_UNIT);
    // The case: 901 then a bare note starts twice as far in.
    if (song_rules().sample_offset_moves_start) {
        move_start_by_offset();
        return;
    }
    s.start_offset = s.offset_memory;
    // Scream Tracker starts later notes without a sample number here too.
    // The case: O10, then a bare note starts there.
    if (song_rules().bare_note_takes_last_offset)
        s.start_shift = uint16_t(s.offset_memory / OFFSET_UNIT);
    // The case: O20 into a loop of 1000..5000 starts at 4192.
    if (song_rules().offset_wraps_into_loop)
        s3m_offset_past_the_end();
    else if (s.start_offset > s.sample_length)
        s.start_offset = s.sample_length;
}

void position_jump(uint8_t param)
{
    flow_position_jump(param);
}

void set_volume(uint8_t param)
{
    current_channel->volume = limit_volume(param);
}

void pattern_break(uint8_t param)
{
    const uint8_t row = uint8_t(high_nibble(param) * 10 + low_nibble(param));
    flow_pattern_break(row > BREAK_ROW_MAX ? BREAK_ROW_MAX : row);
}

// What the Fxx of the row being played have set: ROW_SET_* bits.
uint8_t row_timing_set;
constexpr uint8_t ROW_SET_SPEED = 0x01;
constexpr uint8_t ROW_SET_TEMPO = 0x02;

// Where speed and tempo reset each other, a row that sets both (on two
// channels) keeps both.
void set_speed(uint8_t param)
{
    if (!first_tick() || song_flow().pattern_delay != 0)
        return;
    // The case: F40 sets the speed back to 6.
    const bool linked = song_rules().speed_resets_tempo;
    // A VBlank-timed song takes F40 as speed 64 at tempo 125.
    // The case: F40 sets speed 64 at tempo 125.
    if (extended_speed_enabled && !song_rules().vblank_timing && param >= TEMPO_THRESHOLD) {
        set_song_tempo(param);
        if (linked && !(row_timing_set & ROW_SET_SPEED))
            speed = LINKED_SPEED;
        row_timing_set |= ROW_SET_TEMPO;
    } else if (param != 0) {
        set_song_speed(param);
        if (linked && !(row_timing_set & ROW_SET_TEMPO))
            set_song_tempo(LINKED_TEMPO);
        row_timing_set |= ROW_SET_SPEED;
    }
}

// ---------------------------------------------------------------- Exy

// The jump itself waits for the row change, so the row shows as playing
// until it has played.
void pattern_loop(uint8_t count)
{
    if (first_tick())
        flow_pattern_loop(count);
}

// Under Protracker's rules the finetune retunes only the note that starts
// with it (and the later ones); otherwise it retunes the playing note on
// every tick of its row.
void set_finetune(uint8_t index)
{
    ChannelState& s = *current_channel;
    s.middle_c_rate = finetune_rates[index];
    // The case: E58, then a bare note takes finetune -8.
    if (!song_rules().notes_take_channel_finetune || (first_tick() && s.start_note))
        s.period = channel_note_period(0);
}

void retrigger(uint8_t interval)
{
    if (interval == 0)
        return;
    ChannelState& s = *current_channel;
    // Protracker counts within the row, so a roll keeps to the row's ticks
    // whatever the speed and after a pattern delay.
    // The case: E93 at speed 4 restarts at ticks 0 and 3 of each row.
    if (song_rules().retrigger_counts_in_row) {
        if (tick % interval == 0)
            s.start_note = 1;
        return;
    }
    if (s.retrig_count == 0) {
        s.start_note = 1;
        s.retrig_count = interval;
    }
    --s.retrig_count;
}

// Starts the row's note at tick y; a note held back by its delay takes
// its pitch only now.
void note_delay(uint8_t y)
{
    ChannelState& s = *current_channel;
    s.start_note = tick == y ? 1 : 0;
    if (tick == y && s.note_waiting) {
        s.note_waiting = 0;
        // The case: a bare note leaves 3xx the target it has.
        channel_take_note(s.waiting_note, !song_rules().porta_target_kept_until_reached);
    }
}

void fine_volume(int8_t change)
{
    if (first_tick())
        current_channel->volume = clamp_volume(uint8_t(current_channel->volume + change));
}

void fine_period(int16_t change)
{
    if (first_tick())
        current_channel->period = uint16_t(current_channel->period + change);
}

}  // namespace

void volume_slide(uint8_t param)
{
    if (first_tick())
        return;
    ChannelState& s = *current_channel;
    s.volume = clamp_volume(uint8_t(s.volume + high_nibble(param) - low_nibble(param)));
}

void tone_portamento_step()
{
    if (first_tick())
        return;
    ChannelState& s = *current_channel;
    // The case: a bare note leaves 3xx the target it has.
    const bool clears_target = song_rules().porta_target_kept_until_reached;
    if (clears_target && s.porta_target == 0) {
        s.out_period = s.period;
        return;
    }
    // The slide starts from the period the channel sounded at in the last
    // tick: a note in this row has already moved `period` to the target.
    const int16_t distance = int16_t(s.out_period - s.porta_target);
    const uint16_t magnitude = distance < 0 ? uint16_t(-distance) : uint16_t(distance);
    if (distance == 0 || magnitude < s.porta_speed) {
        s.out_period = s.porta_target;
        if (clears_target)
            s.porta_target = 0;
    } else if (distance > 0) {
        s.out_period = uint16_t(s.out_period - s.porta_speed);
    } else {
        s.out_period = uint16_t(s.out_period + s.porta_speed);
    }
    s.period = s.out_period;
}

void vibrato_step(uint8_t unit)
{
    ChannelState& s = *current_channel;
    const uint8_t a = wave_amplitude(s.wave_control & WAVE_VIBRATO_MASK, s.vibrato_pos);
    const uint16_t delta = uint16_t(((a * s.vibrato_depth) >> 7) * unit);
    s.out_period = s.vibrato_pos >= 0 ? uint16_t(s.period + delta) : uint16_t(s.period - delta);
    if (!first_tick())
        s.vibrato_pos = int8_t(uint8_t(s.vibrato_pos + s.vibrato_speed));
}

void tremolo_step()
{
    ChannelState& s = *current_channel;
    const uint8_t waveform = (s.wave_control >> WAVE_TREMOLO_SHIFT) & WAVE_VIBRATO_MASK;
    const uint8_t a = wave_amplitude(waveform, s.tremolo_pos);
    const uint8_t delta = uint8_t((a * s.tremolo_depth) >> 6);
    const int16_t volume = int8_t(s.volume);
    int16_t level = s.tremolo_pos >= 0 ? int16_t(volume + delta) : int16_t(volume - delta);
    if (level > VOLUME_MAX)
        level = VOLUME_MAX;
    if (level < 0)
        level = 0;
    s.out_volume = uint8_t(level);
    if (!first_tick())
        s.tremolo_pos = int8_t(uint8_t(s.tremolo_pos + s.tremolo_speed));
}

void protracker_new_row()
{
    row_timing_set = 0;
}

void protracker_extended_effect(uint8_t param)
{
    ChannelState& s = *current_channel;
    const uint8_t y = low_nibble(param);
    switch (high_nibble(param)) {
    case 0x1: fine_period(int16_t(-(y * SLIDE_UNIT))); break;
    case 0x2: fine_period(int16_t(y * SLIDE_UNIT)); break;
    case 0x4: s.wave_control = uint8_t((s.wave_control & 0xF0) | y); break;
    case 0x5: set_finetune(y); break;
    case 0x6: pattern_loop(y); break;
    case 0x7: s.wave_control = uint8_t((s.wave_control & 0x0F) | (y << 4)); break;
    case 0x8: set_channel_panning(uint8_t(y * 16)); break;
    case 0x9: retrigger(y); break;
    case 0xA: fine_volume(int8_t(y)); break;
    case 0xB: fine_volume(int8_t(-y)); break;
    case 0xC:
        if (tick >= y)
            channel_cut_note();
        break;
    case 0xD: note_delay(y); break;
    case 0xE:
        if (first_tick())
            flow_pattern_delay(y);
        break;
    default: break;  // E0y, E3y, EFy do nothing
    }
}

void protracker_effect(uint8_t effect, uint8_t param)
{
    switch (effect) {
    case 0x0: arpeggio(param); break;
    case 0x1: portamento_up(param); break;
    case 0x2: portamento_down(param); break;
    case 0x3: tone_portamento(param); break;
    case 0x4: vibrato(param); break;
    case 0x5: tone_portamento_volume_slide(param); break;
    case 0x6: vibrato_volume_slide(param); break;
    case 0x7: tremolo(param); break;
    case 0x8: set_channel_panning(param); break;
    case 0x9: sample_offset(param); break;
    case 0xA: volume_slide(param); break;
    case 0xB: position_jump(param); break;
    case 0xC: set_volume(param); break;
    case 0xD: pattern_break(param); break;
    case 0xE: protracker_extended_effect(param); break;
    case 0xF: set_speed(param); break;
    default: break;
    }
}
