#include "player/s3m_effects.h"

#include "module/packed_track.h"
#include "player/periods.h"
#include "player/player.h"
#include "player/flow.h"
#include "player/player_state.h"
#include "player/protracker_effects.h"

namespace {

constexpr uint8_t FINE = 0xF;        // high nibble of a fine slide
constexpr uint8_t EXTRA_FINE = 0xE;  // high nibble of an extra-fine slide
constexpr uint8_t SLIDE_UNIT = 4;    // S3M period units are 4 of ours
constexpr uint8_t FINE_VIBRATO_UNIT = 1;  // a quarter of the vibrato's depth step

constexpr uint8_t high_nibble(uint8_t value) { return value >> 4; }
constexpr uint8_t low_nibble(uint8_t value) { return value & 0x0F; }

bool first_tick() { return tick == 0; }

// How much one S3M slide moves the period on this tick (0 when it does not
// act on it). The parameter 0 repeats the last slide of either direction.
uint16_t s3m_slide_amount(uint8_t param)
{
    ChannelState& s = *current_channel;
    if (param != 0)
        s.slide_speed = param;
    else
        param = uint8_t(s.slide_speed);
    // Right after an arpeggio the slide goes on from the note it last played.
    // The case: F02 after J04 slides from E.
    if (s.arpeggio_sounded && song_rules().slides_follow_arpeggio)
        s.period = s.out_period;
    const uint8_t x = high_nibble(param);
    const uint8_t y = low_nibble(param);
    if (x == FINE)
        return first_tick() ? uint16_t(y * SLIDE_UNIT) : 0;
    if (x == EXTRA_FINE)
        return first_tick() ? y : 0;
    return first_tick() ? 0 : uint16_t(param * SLIDE_UNIT);
}

// The volume change of one S3M volume slide on this tick: normal slides act
// on the ticks `normal_acts` allows, fine slides on tick 0 only.
int8_t volume_slide_change(uint8_t param, bool normal_acts)
{
    const int8_t x = int8_t(high_nibble(param));
    const int8_t y = int8_t(low_nibble(param));
    // The case: D23 slides down by 3.
    if (song_rules().volume_slide_low_nibble_first) {
        if (y == FINE && x != 0)
            return first_tick() ? x : 0;
        if (x == FINE && y != 0)
            return first_tick() ? int8_t(-y) : 0;
        if (y != 0)
            return normal_acts ? int8_t(-y) : 0;
        return normal_acts ? x : 0;
    }
    if (x == 0)
        return normal_acts ? int8_t(-y) : 0;
    if (y == 0)
        return normal_acts ? x : 0;
    if (x == FINE)
        return first_tick() ? int8_t(-y) : 0;
    if (y == FINE)
        return first_tick() ? x : 0;
    return 0;
}

constexpr uint8_t SLIDE_DOWN_BY_15 = 0x0F;
constexpr uint8_t SLIDE_UP_BY_15 = 0xF0;

// Normal slides act on later ticks, and on tick 0 too unless they wait a
// tick; D0F and DF0 may act on tick 0 whatever the others do.
void slide_volume(uint8_t param, bool waits_a_tick)
{
    ChannelState& s = *current_channel;
    if (param != 0)
        s.volume_slide_memory = param;
    const uint8_t slide = s.volume_slide_memory;
    const bool by_15 = slide == SLIDE_DOWN_BY_15 || slide == SLIDE_UP_BY_15;
    // The case: D0F acts on tick 0.
    waits_a_tick = waits_a_tick && !(by_15 && song_rules().slides_by_15_act_on_first_tick);
    const int8_t change = volume_slide_change(slide, !first_tick() || !waits_a_tick);
    s.volume = clamp_volume(uint8_t(s.volume + change));
}

// Retrigger volume codes 0..15: a step added to the volume, or a scaling as
// multiplier / divisor (step 0 and multiplier = divisor for no change).
struct RetrigVolumeChange {
    int8_t step;
    uint8_t multiplier;
    uint8_t divisor;
};

constexpr RetrigVolumeChange retrig_volume_changes[16] = {
    {0, 1, 1},   {-1, 1, 1}, {-2, 1, 1}, {-4, 1, 1},
    {-8, 1, 1},  {-16, 1, 1}, {0, 2, 3}, {0, 1, 2},
    {0, 1, 1},   {1, 1, 1},  {2, 1, 1},  {4, 1, 1},
    {8, 1, 1},   {16, 1, 1}, {0, 3, 2},  {0, 2, 1},
};
static_assert(retrig_volume_changes[6].multiplier == 2 && retrig_volume_changes[6].divisor == 3);
static_assert(retrig_volume_changes[15].multiplier == 2 && retrig_volume_changes[15].divisor == 1);

uint8_t retrig_volume(uint8_t volume, uint8_t code)
{
    const RetrigVolumeChange& change = retrig_volume_changes[code & 0x0F];
    // Signed arithmetic truncates toward zero, as the codes are meant.
    int16_t value = int16_t(int8_t(volume));
    value = int16_t(value * change.multiplier / change.divisor + change.step);
    if (value < 0)
        return 0;
    if (value > VOLUME_MAX)
        return VOLUME_MAX;
    return uint8_t(value);
}

// Under Scream Tracker's rules a retrigger waits for tick 1 and does not
// bring back a note that was cut or stopped.
bool retrigger_fires()
{
    // The case: Q03 in a row without a note waits for tick 1.
    if (!song_rules().retrigger_skips_first_tick)
        return true;
    return !first_tick() && !current_channel->note_stopped;
}

constexpr uint32_t opcode_bit(uint8_t opcode) { return opcode < 32 ? uint32_t(1) << opcode : 0; }

// The commands D, E, F, I, J, K, L, Q, R and S, and a parameter without a
// command: what shares Scream Tracker's last-parameter memory.
constexpr uint32_t SHARED_MEMORY_OPCODES =
    opcode_bit(OP_S3M_VOLSLIDE) | opcode_bit(OP_S3M_COMBINED_VOLSLIDE) |
    opcode_bit(OP_S3M_PORTA_DOWN) | opcode_bit(OP_S3M_PORTA_UP) | opcode_bit(OP_S3M_TREMOR) |
    opcode_bit(OP_PT_ARPEGGIO) | opcode_bit(OP_S3M_RETRIG) | opcode_bit(OP_PT_TREMOLO) |
    opcode_bit(OP_S3M_SPECIAL) | opcode_bit(OP_S3M_PARAMETER);

constexpr uint8_t NO_SUB_COMMAND = 0xFF;
// The Protracker E sub-command that plays each S sub-command x.
constexpr uint8_t extended_sub_commands[16] = {
    0x0, 0x3, 0x5, 0x4, 0x7, NO_SUB_COMMAND, NO_SUB_COMMAND, NO_SUB_COMMAND,
    0x8, NO_SUB_COMMAND, NO_SUB_COMMAND, 0x6, 0xC, 0xD, 0xE, NO_SUB_COMMAND,
};

}  // namespace

void s3m_set_speed(uint8_t param)
{
    if (first_tick() && song_flow().pattern_delay == 0 && param != 0)
        set_song_speed(param);
}

void s3m_set_tempo(uint8_t param)
{
    if (first_tick() && song_flow().pattern_delay == 0)
        tempo = param;
}

void s3m_volume_slide(uint8_t param)
{
    // The case: D04 waits for tick 1.
    slide_volume(param, song_rules().volume_slides_wait_a_tick);
}

void s3m_combined_volume_slide(uint8_t param)
{
    // Not even a fine slide acts on tick 0; the parameter is kept.
    // The case: K04 with fast slides still waits for tick 1.
    if (first_tick() && song_rules().combined_slides_wait_a_tick) {
        if (param != 0)
            current_channel->volume_slide_memory = param;
        return;
    }
    s3m_volume_slide(param);
}

void s3m_porta_down(uint8_t param)
{
    ChannelState& s = *current_channel;
    const uint16_t amount = s3m_slide_amount(param);  // may move the period first
    const uint32_t period = uint32_t(s.period) + amount;
    s.period = uint16_t(period);
    // The case: C-0 is held at C-1 (so is a slide down).
    if (song_rules().amiga_period_limits)
        s.period = limit_amiga_period(period);
    else if (song_rules().wide_period_range && period > WIDE_PERIOD_MAX)
        s.period = WIDE_PERIOD_MAX;
}

void s3m_porta_up(uint8_t param)
{
    ChannelState& s = *current_channel;
    const uint16_t amount = s3m_slide_amount(param);
    // The case: C-0 is held at C-1 (so is a slide up).
    if (song_rules().amiga_period_limits) {
        s.period = limit_amiga_period(s.period > amount ? uint32_t(s.period - amount) : 0);
        return;
    }
    // A pitch past the top stops the note rather than wrapping to a low one.
    // The case: C-0 plays at its own pitch; a slide up by the whole period stops the note.
    if (song_rules().wide_period_range && amount >= s.period && amount != 0) {
        s.period = 0;
        s.note_stopped = 1;
        s.start_note = 0;
        return;
    }
    s.period = uint16_t(s.period - amount);
}

void s3m_tremor(uint8_t param)
{
    ChannelState& s = *current_channel;
    const uint8_t on = uint8_t(high_nibble(param) + 1);
    const uint8_t off = uint8_t(low_nibble(param) + 1);
    s.tremor_pos = uint8_t(s.tremor_pos % (on + off));
    s.out_volume = s.tremor_pos < on ? s.volume : 0;
    ++s.tremor_pos;
}

void s3m_retrigger(uint8_t param)
{
    ChannelState& s = *current_channel;
    const uint8_t x = high_nibble(param);
    const uint8_t y = low_nibble(param);
    if (y != 0) {
        s.retrig_volume_change = x;
        s.retrig_interval = y;
    }
    if (x != 0)
        s.retrig_volume_change = x;
    if (s.retrig_interval == 0)
        return;
    if (s.retrig_count == 0) {
        s.retrig_count = s.retrig_interval;
        if (retrigger_fires()) {
            s.start_note = 1;
            // The case: Q02 after O10 restarts at 0.
            if (song_rules().retrigger_starts_at_sample_start)
                s.start_offset = 0;
            if (!first_tick())
                s.volume = retrig_volume(s.volume, s.retrig_volume_change);
        }
    }
    --s.retrig_count;
}

void s3m_special(uint8_t param)
{
    const uint8_t sub = extended_sub_commands[high_nibble(param)];
    if (sub != NO_SUB_COMMAND)
        protracker_extended_effect(uint8_t((sub << 4) | low_nibble(param)));
}

void s3m_offset_past_the_end()
{
    ChannelState& s = *current_channel;
    const bool looped = (s.sample_flags & SMP_LOOP) != 0 && s.loop_end > s.loop_start;
    if (looped && s.start_offset >= s.loop_end) {
        s.start_offset = s.loop_start + (s.start_offset - s.loop_start) % (s.loop_end - s.loop_start);
    } else if (!looped && s.start_offset >= s.sample_length && s.start_note) {
        s.start_note = 0;
        s.note_stopped = 1;
    }
}

void s3m_fine_vibrato(uint8_t param)
{
    remember_vibrato(param);
    vibrato_step(FINE_VIBRATO_UNIT);
    current_channel->period_set_by_effect = 1;
}

void s3m_set_global_volume(uint8_t param)
{
    // The case: V20 halves the volume.
    if (first_tick() && song_rules().global_volume_scales)
        set_global_volume(limit_volume(param));
}

uint8_t s3m_shared_parameter(uint8_t opcode, uint8_t param)
{
    // The case: I00 after D21 recalls 21; D00 after H82 slides down by 2.
    const PlaybackRules& rules = song_rules();
    if (!rules.shared_effect_memory)
        return param;
    ChannelState& s = *current_channel;
    const bool recalls = (SHARED_MEMORY_OPCODES & opcode_bit(opcode)) != 0;
    if (param == 0)
        return recalls ? s.effect_memory : param;
    // The volume column is written as a set-volume; it is no command.
    if (recalls || (rules.every_command_feeds_memory && opcode != OP_PT_SET_VOLUME))
        s.effect_memory = param;
    return param;
}
