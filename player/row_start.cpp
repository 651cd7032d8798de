// The row start: at each row change, every channel's record of the new row
// is fetched and its notes and instruments taken, with the effects that
// change how a note is taken (tone portamento, note delay, sample offset).
#include "player/row_start.h"

#include "module/packed_track.h"
#include "player/flow.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/protracker_effects.h"
#include "player/s3m_effects.h"

namespace {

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
// playing sample stays, only the new sample's volume is taken (and later
// notes start at the sample's start again). An empty slot may be passed
// over altogether.
void take_instrument_volume(uint8_t index)
{
    if (index >= player_module->sample_count)
        return;
    const SampleInfo& m = player_module->samples[index];
    // The case: G with an empty slot keeps the volume.
    if (m.length == 0 && song_rules().tone_porta_ignores_empty_sample)
        return;
    current_channel->volume = limit_volume(m.volume);
    current_channel->start_shift = 0;
}

// What a row asks of its channel at the row change, read in one pass: the
// instrument and note, and the effects that change how the note is taken.
struct RowStart {
    int16_t instrument;
    int16_t note;
    uint8_t tone_portamento;  // 3xx or 5xy: the note only sets the target
    uint8_t note_delay;       // x of EDx
    uint8_t sample_offset;    // 9xx: the row sets where its note starts
};

constexpr int16_t NONE = -1;
constexpr uint8_t NOTE_DELAY = 0xD;

// The row start of the channel being fetched.
RowStart row;

void read_row_start()
{
    row = RowStart{NONE, NONE, 0, 0, 0};
    for (uint8_t opcode = row_next_byte(); opcode != OP_END; opcode = row_next_byte()) {
        switch (opcode) {
        case OP_NOTE: row.note = row_next_byte(); break;
        case OP_INSTRUMENT: row.instrument = row_next_byte(); break;
        case OP_PT_TONE_PORTA:
        case OP_PT_TONE_PORTA_VOLSLIDE:
            row.tone_portamento = 1;
            row_next_byte();
            break;
        case OP_PT_SAMPLE_OFFSET:
            row.sample_offset = 1;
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
    // The case: an ED6 note at speed 4 sounds on the next row.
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
    // The case: a lone sample number swaps at the loop end.
    return song_rules().lone_sample_swaps_at_loop_end && (row.note == NONE || row.tone_portamento) &&
           current_channel->has_played;
}

// A note that starts at the channel's last offset, with no offset of its
// own row, meets the sample's end as the offset itself would.
void start_at_last_offset()
{
    const ChannelState& s = *current_channel;
    // The case: O20 into a loop of 1000..5000 starts at 4192, and so does a bare note after it.
    if (s.start_offset != 0 && !row.sample_offset && !row.tone_portamento && song_rules().offset_wraps_into_loop)
        s3m_offset_past_the_end();
}

void take_row_start()
{
    ChannelState& s = *current_channel;
    carry_over_waiting_note(row.note != NONE);
    // The portamento sets out from the note itself, not from an arpeggio's.
    // The case: G after J04 slides from C.
    if (row.tone_portamento && s.arpeggio_sounded && song_rules().tone_porta_from_base_after_arpeggio)
        s.out_period = s.period;
    // The case: GFF with an octave-higher sample keeps sample 0's pitch.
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
        // The case: a note with ED2 keeps the old pitch until tick 2.
        if (row.note_delay != 0 && song_rules().note_delay_holds_pitch) {
            s.note_waiting = 1;
            s.waiting_note = uint8_t(row.note);
        } else {
            // The case: a bare note leaves 3xx the target it has.
            const bool sets_target = row.tone_portamento || !song_rules().porta_target_kept_until_reached;
            channel_take_note(uint8_t(row.note), sets_target);
            start_at_last_offset();
        }
    }
    if (row.instrument != NONE && swaps_sample() && row.instrument < player_module->sample_count)
        s.swap_requested = 1;
}

// The notes and instruments of current_channel's row.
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

}  // namespace

void start_row()
{
    protracker_new_row();
    const int16_t pattern = flow_current_pattern();
    for (uint16_t c = 0; c < player_module->channel_count; ++c) {
        set_current_channel(c);
        current_channel->row_data = fetch_channel_row(pattern, c);
        channel_new_row();
    }
}
