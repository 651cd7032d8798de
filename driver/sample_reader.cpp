// The sample reader: one 16-bit value at a time from the module file, delta
// or ADPCM decoded, sign converted and stored in the target width.
#include "driver/sample_reader.h"

#include "dos/text.h"
#include "module/module.h"

namespace {

constexpr uint16_t CHUNK_BYTES = 512;
constexpr uint16_t SIGN_BIT = 0x8000;

DosFile* reader_file = nullptr;
uint16_t source_flags = 0;
uint16_t target_flags = 0;
uint16_t delta_accumulator = 0;

// 4-bit ADPCM: the sample's own steps, the running value they are added to,
// and a byte whose high nibble the next read begins with (-1: none).
constexpr uint8_t ADPCM_STEPS = 16;
int8_t adpcm_steps[ADPCM_STEPS];
uint8_t adpcm_value = 0;
int16_t adpcm_held = -1;

// The target's silence, for values the file no longer holds.
uint16_t silence()
{
    return (target_flags & SMP_SIGNED) != 0 ? 0 : SIGN_BIT;
}

uint16_t convert(uint16_t value)
{
    if ((source_flags & SMP_DELTA) != 0) {
        value = uint16_t(value + delta_accumulator);
        delta_accumulator = value;
    }
    if (((source_flags ^ target_flags) & SMP_SIGNED) != 0)
        value ^= SIGN_BIT;
    return value;
}

void store(uint8_t*& out, uint16_t value)
{
    if ((target_flags & SMP_16BIT) != 0) {
        *out++ = uint8_t(value);
        *out++ = uint8_t(value >> 8);
    } else {
        *out++ = uint8_t(value >> 8);
    }
}

// The next ADPCM value, as a 16-bit value with the sample in its high byte.
uint16_t adpcm_decode(uint8_t nibble)
{
    adpcm_value = uint8_t(adpcm_value + adpcm_steps[nibble & 0x0F]);
    return convert(uint16_t(adpcm_value << 8));
}

// Reads the table of steps that starts the data; steps the file no longer
// holds are 0.
void adpcm_open()
{
    mem_set(adpcm_steps, 0, ADPCM_STEPS);
    dos_read(reader_file, adpcm_steps, ADPCM_STEPS);
    adpcm_value = 0;
    adpcm_held = -1;
}

void read_adpcm(uint8_t* out, uint32_t values)
{
    uint8_t chunk[CHUNK_BYTES];
    if (values > 0 && adpcm_held >= 0) {
        store(out, adpcm_decode(uint8_t(adpcm_held >> 4)));
        adpcm_held = -1;
        --values;
    }
    while (values > 0) {
        const uint32_t bytes = values / 2 + values % 2;
        const uint16_t want = bytes < CHUNK_BYTES ? uint16_t(bytes) : CHUNK_BYTES;
        const uint16_t got = dos_read(reader_file, chunk, want);
        for (uint16_t i = 0; i < got; ++i) {
            store(out, adpcm_decode(chunk[i]));
            if (--values == 0) {
                adpcm_held = chunk[i];  // its high nibble starts the next read
                break;
            }
            store(out, adpcm_decode(uint8_t(chunk[i] >> 4)));
            --values;
        }
        if (got < want) {
            for (; values > 0; --values)
                store(out, silence());
        }
    }
}

}  // namespace

void sample_reader_open(DosFile* file, uint16_t source, uint16_t target)
{
    reader_file = file;
    source_flags = source;
    target_flags = target;
    delta_accumulator = 0;
    if ((source & SMP_ADPCM) != 0)
        adpcm_open();
}

void sample_reader_read(void* buffer, uint32_t byte_count)
{
    const bool wide_source = (source_flags & SMP_16BIT) != 0;
    const uint16_t source_width = wide_source ? 2 : 1;
    uint32_t values = (target_flags & SMP_16BIT) != 0 ? byte_count / 2 : byte_count;
    if ((source_flags & SMP_ADPCM) != 0) {
        read_adpcm(static_cast<uint8_t*>(buffer), values);
        return;
    }
    // Bytes wanted as the file holds them (most modules' samples) are read
    // straight into the buffer, with nothing to convert.
    const bool as_stored = source_flags == target_flags && (source_flags & (SMP_16BIT | SMP_DELTA)) == 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint8_t chunk[CHUNK_BYTES];

    while (values > 0) {
        const uint16_t want = uint16_t(values < CHUNK_BYTES / source_width ? values : CHUNK_BYTES / source_width);
        // Only the bytes of the values asked for are read, so the file stays
        // positioned just behind them.
        const uint16_t got = dos_read(reader_file, as_stored ? out : chunk, uint16_t(want * source_width));
        const uint16_t complete = uint16_t(got / source_width);
        if (as_stored) {
            out += complete;
        } else {
            for (uint16_t i = 0; i < complete; ++i) {
                const uint16_t raw = wide_source ? uint16_t(chunk[2 * i] | (chunk[2 * i + 1] << 8))
                                                 : uint16_t(chunk[i] << 8);
                store(out, convert(raw));
            }
        }
        for (uint16_t i = complete; i < want; ++i)
            store(out, silence());
        values -= want;
    }
}
