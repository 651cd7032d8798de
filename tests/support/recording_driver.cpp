/*
 * Stands in for a sound card by keeping in memory each sample it is handed. sample_load converts
 * the data and stores it twice: under its handle in held, until sample_unload erases it, and in
 * all_uploads, which outlasts the unload. use() selects the driver with empty records, so handle
 * limits and planned failures must be set after it.
 */
#include "support/recording_driver.h"

#include "dos/error_texts.h"
#include "driver/sample_reader.h"
#include "module/loader.h"

namespace recording {

namespace {

constexpr uint32_t PIECE = 512;

std::map<int16_t, Upload> held;
std::vector<Upload> all_uploads;
std::vector<int16_t> given_back;
int16_t handle_limit = 125;
int failing_upload = -1;

int16_t lowest_free_handle()
{
    // A handle given back is used again by the next load; a limit of 0 makes every load fail.
    for (int16_t h = 0; h < handle_limit; ++h)
        if (held.find(h) == held.end())
            return h;
    return -1;
}

int is_present() { return 1; }
int init() { return 1; }
void nothing() {}

int sample_load(DosFile* file, SampleInfo* sample)
{
    const int16_t handle = lowest_free_handle();
    if (handle < 0) {
        last_error = error_messages[ERR_OUT_OF_HANDLES];
        return 0;
    }
    // Counts down once per load that found a handle. From 2, two loads pass (2 to 1 to 0), the
    // third fails and leaves -1, which turns the failure off.
    if (failing_upload >= 0 && failing_upload-- == 0) {
        last_error = error_messages[ERR_SAMPLE_TOO_BIG];
        return 0;
    }
    Upload upload{sample->flags, sample->length, sample->loop_start, sample->loop_end, {}};
    const uint32_t bytes = (sample->flags & SMP_16BIT) != 0 ? sample->length * 2 : sample->length;
    upload.bytes.resize(bytes);
    sample_reader_open(file, sample->flags, uint16_t(sample->flags | SMP_SIGNED));
    // A 16-bit sample of 300 frames has 600 bytes, read as 512 and then 88.
    for (uint32_t at = 0; at < bytes; at += PIECE)
        sample_reader_read(upload.bytes.data() + at, bytes - at < PIECE ? bytes - at : PIECE);
    // The copy has to come before the move, which empties upload.
    all_uploads.push_back(upload);
    held[handle] = std::move(upload);
    sample->handle = handle;
    return 1;
}

int sample_unload(SampleInfo* sample)
{
    // Recorded even when the handle is not held, so a repeated unload shows up in the list
    // although it returns 0.
    given_back.push_back(sample->handle);
    return held.erase(sample->handle) == 1;
}

}  // namespace

SoundDriver recording_driver = {
    nullptr, "Recording driver", "Recording driver for tests", is_present, sample_load,
    sample_unload, init, nothing, nothing, nothing,
};

void reset()
{
    // Swapped out rather than cleared, so the records hold no heap afterwards.
    std::map<int16_t, Upload>().swap(held);
    std::vector<Upload>().swap(all_uploads);
    std::vector<int16_t>().swap(given_back);
    handle_limit = 125;
    failing_upload = -1;
}

void use()
{
    bool registered = false;
    for (SoundDriver* d = driver_list_head; d != nullptr; d = d->next)
        registered = registered || d == &recording_driver;
    if (!registered)
        driver_register(&recording_driver);
    current_driver = &recording_driver;
    sample_store = SampleStore{driver_sample_load, driver_sample_unload};
    reset();
}

const std::map<int16_t, Upload>& live() { return held; }
const std::vector<Upload>& uploads() { return all_uploads; }
const std::vector<int16_t>& unloads() { return given_back; }
void set_handle_limit(int16_t limit) { handle_limit = limit; }
void fail_upload(int n) { failing_upload = n; }

}  // namespace recording
