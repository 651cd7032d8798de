/*
 * Flattens the emulated card's registers into one int32 array, a head followed by one block per
 * active voice, which page_link.cpp appends to its status values and posts to the page.
 */
#include "web/card_view.h"

#include "machine/pc.h"

namespace {

// The address registers as a position: the high register holds address
// bits 19..7, the low one bits 6..0 above its fraction bits.
uint32_t loop_start(const machine::Gf1Voice& voice)
{
    // Masking the low word drops the fraction bits, so the result is a whole frame: high 1 and low
    // 0x0200 give 0x10200, which is frame 129 after dividing by 512.
    return uint32_t(voice.start_high & 0x1FFF) << 16 | (voice.start_low & 0xFE00);
}

uint32_t loop_end(const machine::Gf1Voice& voice)
{
    return uint32_t(voice.end_high & 0x1FFF) << 16 | (voice.end_low & 0xFE00);
}

}  // namespace

int card_view(int32_t* out)
{
    const machine::Pc* pc = machine::installed_pc();
    // Nothing is written here, so the caller must go by the returned count, not by what out holds.
    if (pc == nullptr)
        return 0;
    const machine::Gf1Card& card = pc->card;
    out[CARD_ACTIVE_VOICES] = card.active_voices;
    out[CARD_OUTPUT_RATE] = int32_t(machine::card_output_rate());
    int32_t* field = out + CARD_HEAD_FIELDS;
    for (int i = 0; i < card.active_voices && i < machine::CARD_VOICES_MAX; ++i, field += VOICE_FIELDS) {
        const machine::Gf1Voice& voice = card.voices[i];
        field[VOICE_CONTROL] = voice.control;
        field[VOICE_VOLUME_CONTROL] = voice.volume_control;
        field[VOICE_FREQUENCY] = voice.frequency;
        field[VOICE_POSITION] = int32_t(voice.position);
        field[VOICE_LOOP_START] = int32_t(loop_start(voice));
        field[VOICE_LOOP_END] = int32_t(loop_end(voice));
        field[VOICE_VOLUME] = voice.volume;
        field[VOICE_BALANCE] = voice.balance;
    }
    // field has moved past the last block written, so 14 voices give 2 + 14 * 8 = 114.
    return int(field - out);
}
