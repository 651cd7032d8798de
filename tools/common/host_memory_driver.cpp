/*
 * Provides a sound driver that keeps converted samples in numbered slots of host memory and plays
 * nothing. sample_load takes the lowest free slot and charges the sample to a shared byte budget;
 * sample_unload gives both back. use() points the loaders at this driver, and sample_data then
 * finds a sample's bytes by the handle its load stored.
 */
#include "host_memory_driver.h"

#include "dos/error_texts.h"
#include "driver/sample_reader.h"
#include "module/loader.h"

namespace host_memory {

namespace {

constexpr int16_t HANDLE_COUNT = 125;  // as many as the card driver has
constexpr uint32_t PIECE = 512;
// No more sample data is held than the largest card takes, each sample with
// the 8 guard bytes the card driver puts behind it: a length field a damaged
// file got wrong then fails as on the card instead of taking gigabytes here.
constexpr uint64_t CARD_MEMORY = 0x100000;
constexpr uint64_t GUARD_BYTES = 8;

std::vector<uint8_t> samples[HANDLE_COUNT];
bool in_use[HANDLE_COUNT];
uint32_t uploaded = 0;
uint64_t card_bytes_held = 0;

uint64_t card_bytes(const SampleInfo& sample)
{
    // Worked out in 64 bits, so doubling a huge length cannot wrap. 1000 frames of 16 bits cost
    // 1000 * 2 + 8 = 2008 bytes.
    const uint64_t frame_bytes = (sample.flags & SMP_16BIT) != 0 ? 2 : 1;
    return sample.length * frame_bytes + GUARD_BYTES;
}

int is_present() { return 1; }
int init() { return 1; }
void nothing() {}

int sample_load(DosFile* file, SampleInfo* sample)
{
    int16_t handle = 0;
    while (handle < HANDLE_COUNT && in_use[handle])
        ++handle;
    if (handle == HANDLE_COUNT) {
        last_error = error_messages[ERR_OUT_OF_HANDLES];
        return 0;
    }
    const uint64_t block_bytes = card_bytes(*sample);
    // Checked before any memory is taken, so a refused sample leaves slot and budget untouched.
    // Filling the budget exactly is allowed.
    if (card_bytes_held + block_bytes > CARD_MEMORY) {
        last_error = error_messages[ERR_SAMPLE_TOO_BIG];
        return 0;
    }
    // Fits in 32 bits because the check above bounds it by CARD_MEMORY.
    const uint32_t bytes = uint32_t(block_bytes - GUARD_BYTES);
    std::vector<uint8_t>& data = samples[handle];
    data.assign(bytes, 0);
    sample_reader_open(file, sample->flags, uint16_t(sample->flags | SMP_SIGNED));
    for (uint32_t at = 0; at < bytes; at += PIECE)
        sample_reader_read(data.data() + at, bytes - at < PIECE ? bytes - at : PIECE);
    in_use[handle] = true;
    card_bytes_held += block_bytes;
    // Counts sample data without guard bytes and does not fall on unload, unlike card_bytes_held.
    uploaded += bytes;
    sample->handle = handle;
    return 1;
}

int sample_unload(SampleInfo* sample)
{
    // A second unload of the same handle stops here, so its bytes are not taken off the budget
    // twice.
    if (sample->handle < 0 || sample->handle >= HANDLE_COUNT || !in_use[sample->handle])
        return 0;
    in_use[sample->handle] = false;
    // The size must be read before the swap empties the vector; with the guard bytes it equals
    // what the load charged.
    card_bytes_held -= samples[sample->handle].size() + GUARD_BYTES;
    std::vector<uint8_t>().swap(samples[sample->handle]);
    return 1;
}

// sample_data returns a reference, so its empty answer needs an object that outlives the call.
const std::vector<uint8_t> no_data;

}  // namespace

SoundDriver host_memory_driver = {
    nullptr, "Host memory", "Host memory sample store", is_present, sample_load, sample_unload,
    init, nothing, nothing, nothing,
};

void use()
{
    bool registered = false;
    for (SoundDriver* d = driver_list_head; d != nullptr; d = d->next)
        registered = registered || d == &host_memory_driver;
    if (!registered)
        driver_register(&host_memory_driver);
    current_driver = &host_memory_driver;
    sample_store = SampleStore{driver_sample_load, driver_sample_unload};
    current_driver->init();
}

const std::vector<uint8_t>& sample_data(int16_t handle)
{
    if (handle < 0 || handle >= HANDLE_COUNT || !in_use[handle])
        return no_data;
    return samples[handle];
}

uint32_t uploaded_bytes() { return uploaded; }
void reset_upload_count() { uploaded = 0; }

}  // namespace host_memory
