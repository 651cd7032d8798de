// Voice control: pitch, balance, sample addresses, start and stop of one
// hardware voice.
#include "gf1/gf1.h"
#include "gf1/platform/platform.h"

namespace {

// Output rate times active voices: 14 voices give 44100 Hz, and each further voice lowers the
// rate.
constexpr uint32_t CHIP_RATE_BASE = 617400;

// Checks the table at compile time with truncating division: 617400 / 32 is 19293.75, stored as
// 19293.
constexpr bool rates_follow_rule()
{
    for (uint8_t i = 0; i < GF1_OUTPUT_RATE_COUNT; ++i)
        if (gf1_output_rate[i] != CHIP_RATE_BASE / (GF1_MIN_VOICES + i))
            return false;
    return true;
}

constexpr uint8_t BALANCE_BITS = 0x0F;
constexpr uint32_t BANK_BITS = 0xC0000;
// Set together to stop a voice and cleared together to run it; either one set counts as stopped in
// gf1_voice_irq_at_end.
constexpr uint8_t RUN_BITS = GF1_VC_STOPPED | GF1_VC_STOP;
constexpr uint8_t VC_IRQ_PENDING = 0x80;  // read only; never written back

}  // namespace

constexpr uint16_t gf1_output_rate[GF1_OUTPUT_RATE_COUNT] = {
    44100, 41160, 38587, 36317, 34300, 32494, 30870, 29400, 28063, 26843,
    25725, 24696, 23746, 22866, 22050, 21289, 20580, 19916, 19293,
};
static_assert(rates_follow_rule());

// Clamping keeps the index inside the table, so 0 voices gives the 14-voice rate, 44100.
uint16_t gf1_output_rate_for(uint8_t voices)
{
    if (voices < GF1_MIN_VOICES)
        voices = GF1_MIN_VOICES;
    if (voices > GF1_MAX_VOICES)
        voices = GF1_MAX_VOICES;
    return gf1_output_rate[voices - GF1_MIN_VOICES];
}

// Takes address bits 7..19; gf1_address_low puts bits 0..6 at the top of its word. 0x12345 splits
// into 0x0246 and 0x8A00.
uint16_t gf1_address_high(uint32_t address)
{
    return uint16_t((address >> 7) & 0x1FFF);
}

uint16_t gf1_address_low(uint32_t address)
{
    return uint16_t((address & 0x7F) << 9);
}

// Keeps the two bank bits and halves the offset within the 256 KB bank, turning bytes into 16-bit
// samples: 0x40100 becomes 0x40080.
uint32_t gf1_address_16bit(uint32_t address)
{
    return (address & BANK_BITS) | ((address >> 1) & 0x1FFFF);
}

// Joins the two position words, dropping the fraction in the low one, and for 16-bit voices undoes
// gf1_address_16bit: 0x40080 becomes 0x40100 again.
uint32_t gf1_voice_position_address(uint16_t low, uint16_t high, uint8_t mode)
{
    uint32_t x = (uint32_t(high) << 7) + ((low >> 9) & 0x7F);
    if (mode & VOICE_16BIT)
        x = (x & BANK_BITS) | ((x << 1) & 0x3FFFF);
    return x;
}

// The pitch step per output frame: frequency / rate with a 9-bit fraction,
// rounded to nearest, in bits 1..15.
void gf1_set_voice_frequency(uint8_t voice, uint32_t frequency)
{
    uint32_t rate = gf1_output_rate_for(gf1_active_voices);
    // Adding half the rate does the rounding. At 44100 Hz output a 22050 Hz sound gives 256,
    // written as 512. The frequency must stay below 64 times the rate to fit the 16-bit register.
    uint32_t fc = ((frequency << 9) + (rate >> 1)) / rate;
    PlatformInterruptsOff off;
    gf1_select_voice(voice);
    gf1_write16(GF1_FREQUENCY, uint16_t(fc << 1));
}

void gf1_set_voice_balance(uint8_t voice, uint8_t balance)
{
    PlatformInterruptsOff off;
    gf1_select_voice(voice);
    gf1_write8(GF1_BALANCE, balance & BALANCE_BITS);
}

// Rollover off first, so the stopped voice cannot run on past its end.
void gf1_stop_voice(uint8_t voice)
{
    PlatformInterruptsOff off;
    gf1_select_voice(voice);
    uint8_t volume_control = gf1_read8(GF1_VOLUME_CONTROL | GF1_READ);
    gf1_write_twice(GF1_VOLUME_CONTROL, volume_control & uint8_t(~GF1_VOL_ROLLOVER));
    uint8_t voice_control = gf1_read8(GF1_VOICE_CONTROL | GF1_READ);
    // Clears the interrupt enable as well as stopping, so the stopped voice is not left armed.
    voice_control = uint8_t((voice_control & ~GF1_VC_IRQ) | RUN_BITS);
    gf1_write_twice(GF1_VOICE_CONTROL, voice_control);
}

// Sets the addresses without touching the voice control, so a running voice
// runs on with them.
uint8_t gf1_prime_voice(uint8_t voice, uint32_t begin, uint32_t loop_start, uint32_t end,
                        uint8_t mode)
{
    // A loop start above the end asks for backward play. The chip gets the bounds in ascending
    // order, and the added direction bit reaches the caller only through the returned mode, which
    // gf1_go_voice must be given.
    if (loop_start > end) {
        uint32_t swap = loop_start;
        loop_start = end;
        end = swap;
        mode |= VOICE_BACKWARD;
    }
    if (mode & VOICE_16BIT) {
        begin = gf1_address_16bit(begin);
        loop_start = gf1_address_16bit(loop_start);
        end = gf1_address_16bit(end);
    }

    PlatformInterruptsOff off;
    gf1_select_voice(voice);
    uint8_t volume_control = gf1_read8(GF1_VOLUME_CONTROL | GF1_READ);
    // Rollover lives in the volume control, so it is set or cleared here, keeping that register's
    // other bits.
    if (mode & VOICE_ROLLOVER)
        volume_control |= GF1_VOL_ROLLOVER;
    else
        volume_control &= uint8_t(~GF1_VOL_ROLLOVER);
    gf1_write_twice(GF1_VOLUME_CONTROL, volume_control);

    gf1_write16(GF1_POSITION_LOW, gf1_address_low(begin));
    gf1_write16(GF1_POSITION_HIGH, gf1_address_high(begin));
    gf1_write16(GF1_LOOP_START_HIGH, gf1_address_high(loop_start));
    gf1_write16(GF1_LOOP_START_LOW, gf1_address_low(loop_start));
    gf1_write16(GF1_END_HIGH, gf1_address_high(end));
    gf1_write16(GF1_END_LOW, gf1_address_low(end));
    return mode;
}

// The rollover request bit 0x01 is the voice control's "stopped" bit; it is
// cleared with "stop" so the voice runs.
void gf1_go_voice(uint8_t voice, uint8_t mode)
{
    PlatformInterruptsOff off;
    gf1_select_voice(voice);
    gf1_write_twice(GF1_VOICE_CONTROL, mode & uint8_t(~RUN_BITS));
}

// Arms the end interrupt of a voice already playing. A result of 0 means the voice had stopped and
// nothing was armed, so no end interrupt should be awaited. Test and write share one
// interrupts-off stretch.
uint8_t gf1_voice_irq_at_end(uint8_t voice)
{
    PlatformInterruptsOff off;
    gf1_select_voice(voice);
    const uint8_t voice_control = gf1_read8(GF1_VOICE_CONTROL | GF1_READ);
    if (voice_control & RUN_BITS)
        return 0;
    gf1_write_twice(GF1_VOICE_CONTROL, uint8_t((voice_control & ~VC_IRQ_PENDING) | GF1_VC_IRQ));
    return 1;
}

// Priming is evaluated first as the argument, so the addresses are in place before the voice runs.
void gf1_start_voice(uint8_t voice, uint32_t begin, uint32_t loop_start, uint32_t end,
                     uint8_t mode)
{
    gf1_go_voice(voice, gf1_prime_voice(voice, begin, loop_start, end, mode));
}
