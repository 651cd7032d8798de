// The loader registry, the load driver and the helpers the loaders share.
#include "module/loader.h"

#include "dos/error_texts.h"
#include "dos/text.h"
#include "module/packed_track.h"

SampleStore sample_store = {nullptr, nullptr};
// Asks the registered loaders in turn whether they know the open file, lets the first that does
// fill the shared loading_module, hands the samples to the sound driver and returns a heap copy of
// the record. The loaders' functions take no arguments: module_file and loading_module carry the
// input and the result, so only one load can run at a time. On failure free_module_parts releases
// whatever was built so far, which works because the record starts out zeroed.
Loader* loader_list_head = nullptr;
DosFile* module_file = nullptr;
Module loading_module;

namespace {

constexpr uint8_t PAN_LEFT = 0;
constexpr uint8_t PAN_RIGHT = 255;
constexpr uint8_t BLANK = 0x20;

// Channels 1 and 2 of every group of four play on the right.
void set_default_panning(Module* module)
{
    for (uint8_t i = 0; i < MAX_CHANNELS; ++i)
        module->panning[i] = ((i + 1) & 2) != 0 ? PAN_RIGHT : PAN_LEFT;
}

Loader* find_loader()
{
    // A test leaves the file wherever its read ended, so tests and loads must set their own
    // position first.
    for (Loader* loader = loader_list_head; loader != nullptr; loader = loader->next)
        if (loader->test() != 0)
            return loader;
    return nullptr;
}

int identify_and_load()
{
    Loader* loader = find_loader();
    if (loader == nullptr) {
        last_error = TEXT_UNKNOWN_FORMAT;
        return 0;
    }
    // When the writer does not open, the loader's cleanup is not needed, as its load has not run
    // and has allocated nothing.
    if (track_writer_open() == 0)
        return 0;
    // The result is held back so that cleanup and closing follow a failed load too; a loader may
    // therefore return midway without freeing its buffers.
    const int result = loader->load();
    loader->cleanup();
    track_writer_close();
    return result;
}

// A loop that starts at or past the sample's end has nothing to repeat: the
// card would run from its start to an end that lies before it. Every format
// can store one (WOC92.NRU has a 2-byte sample looping from 9362), and the
// sample then plays once.
void drop_loop_outside_sample(SampleInfo* sample)
{
    // An empty sample loses its loop here as well, since every start is at or past a length of 0.
    if (sample->loop_start >= sample->length)
        sample->flags &= uint16_t(~SMP_LOOP);
}

int load_samples()
{
    for (uint16_t i = 0; i < loading_module.sample_count; ++i) {
        SampleInfo* sample = &loading_module.samples[i];
        drop_loop_outside_sample(sample);
        if (sample->length == 0)
            continue;
        if (sample->file_offset != 0)
            dos_seek(module_file, int32_t(sample->file_offset), DOS_SEEK_SET);
        if (sample_store.load(module_file, sample) == 0)
            return 0;
    }
    return 1;
}

void free_block(void* block)
{
    if (block != nullptr)
        dos_free(block);
}

}  // namespace

// Register a loader only once: the link is inside it, and adding the head again would make it its
// own successor and the list endless.
void loader_register(Loader* loader)
{
    loader->next = loader_list_head;
    loader_list_head = loader;
}

void loader_list()
{
    int number = 1;
    for (Loader* loader = loader_list_head; loader != nullptr; loader = loader->next)
        dos_printf("%d. %s\n", number++, loader->version);
}

Module* load_module(const char* file_name)
{
    DosFile* file = dos_open_read(file_name);
    if (file == nullptr) {
        last_error = TEXT_OPENING_FILE;
        return nullptr;
    }
    Module* module = load_module_from_file(file);
    dos_close(file);
    return module;
}

Module* load_module_from_file(DosFile* file)
{
    module_file = file;
    last_error = nullptr;
    // Zeroing comes before the panning, which it would wipe; a loader may then replace the default
    // panning from its header.
    mem_set(&loading_module, 0, sizeof loading_module);
    set_default_panning(&loading_module);

    if (identify_and_load() != 0 && load_samples() != 0) {
        Module* module = static_cast<Module*>(checked_calloc(1, sizeof(Module)));
        if (module != nullptr) {
            // The copy is shallow, so the blocks now belong to the returned module and must not be
            // freed through loading_module as well.
            mem_copy(module, &loading_module, sizeof(Module));
            return module;
        }
    }
    // Also reached when only the final record could not be allocated, with all samples already in
    // the driver.
    free_module_parts(&loading_module);
    return nullptr;
}

void free_module_parts(Module* module)
{
    free_block(module->module_type);
    free_block(module->pattern_tracks);
    free_block(module->pattern_rows);
    if (module->tracks != nullptr) {
        for (uint16_t i = 0; i < module->track_count; ++i)
            free_block(module->tracks[i]);
        dos_free(module->tracks);
    }
    if (module->samples != nullptr) {
        for (uint16_t i = 0; i < module->sample_count; ++i) {
            SampleInfo* sample = &module->samples[i];
            if (sample->handle >= 0)
                sample_store.unload(sample);
            free_block(sample->name);
        }
        dos_free(module->samples);
    }
    free_block(module->song_name);
    free_block(module->comment);
}

void free_module(Module* module)
{
    if (module == nullptr)
        return;
    free_module_parts(module);
    dos_free(module);
}

// ---------------------------------------------------------------- helpers

void* checked_malloc(uint16_t size)
{
    void* block = size == 0 ? nullptr : dos_malloc(size);
    if (block == nullptr)
        last_error = error_messages[ERR_ALLOCATING];
    return block;
}

void* checked_calloc(uint16_t count, uint16_t size)
{
    const uint32_t total = uint32_t(count) * size;  // 16 x 16 bits: no overflow
    void* block = total == 0 || total > DOS_BLOCK_MAX ? nullptr : dos_calloc(count, size);
    if (block == nullptr)
        last_error = error_messages[ERR_ALLOCATING];
    return block;
}

int alloc_pattern_tables()
{
    Module* m = &loading_module;
    // Multiplied in 32 bits so the product cannot wrap. More than 65535 entries become an empty
    // request, which checked_calloc refuses like an exhausted heap.
    const uint32_t entries = uint32_t(m->pattern_count) * m->channel_count;
    m->pattern_tracks = static_cast<uint16_t*>(
        checked_calloc(entries > 0xFFFF ? 0 : uint16_t(entries), sizeof(uint16_t)));
    if (m->pattern_tracks == nullptr)
        return 0;
    m->pattern_rows = static_cast<uint16_t*>(checked_calloc(m->pattern_count, sizeof(uint16_t)));
    if (m->pattern_rows == nullptr)
        return 0;
    // Numbers the tracks consecutively, as for a format that shares none: with 4 channels, pattern
    // 2, channel 1 gets track 2 * 4 + 1 = 9.
    uint16_t running = 0;
    for (uint16_t p = 0; p < m->pattern_count; ++p) {
        m->pattern_rows[p] = ROWS_PER_PATTERN;
        for (uint8_t c = 0; c < m->channel_count; ++c)
            m->pattern_tracks[p * m->channel_count + c] = running++;
    }
    return 1;
}

// A table of pointers: its limit is DOS's (DOS_POINTER_TABLE_MAX tracks), in
// the host edition too, whose pointers are twice as wide; so a MOD of 32
// channels and 256 patterns (8192 tracks) loads in both.
int alloc_track_table()
{
    const uint16_t count = loading_module.track_count;
    void* table = count == 0 ? nullptr : dos_calloc_pointers(count);
    if (table == nullptr)
        last_error = error_messages[ERR_ALLOCATING];
    loading_module.tracks = static_cast<PackedTrack**>(table);
    return table != nullptr;
}

int alloc_sample_table()
{
    Module* m = &loading_module;
    // A sample count of 0 fails here, because checked_calloc refuses an empty request.
    m->samples = static_cast<SampleInfo*>(checked_calloc(m->sample_count, sizeof(SampleInfo)));
    if (m->samples == nullptr)
        return 0;
    // The zero from the allocation would pass as a real handle in free_module_parts, which unloads
    // every handle from 0 up.
    for (uint16_t i = 0; i < m->sample_count; ++i)
        m->samples[i].handle = NO_HANDLE;
    return 1;
}

int read_comment(uint16_t length)
{
    if (length == 0)
        return 1;
    // The text and its NUL fill one block: of a comment of 65535 bytes the
    // last is read past, so that the file stands where the comment ends.
    const uint16_t kept = length < DOS_BLOCK_MAX ? length : uint16_t(DOS_BLOCK_MAX - 1);
    char* comment = static_cast<char*>(checked_malloc(uint16_t(kept + 1)));
    if (comment == nullptr)
        return 0;
    loading_module.comment = comment;
    const uint16_t got = dos_read(module_file, comment, kept);
    char unkept;
    if (kept < length)
        dos_read(module_file, &unkept, 1);
    // A short read leaves the rest blank rather than uninitialised.
    for (uint16_t i = got; i < kept; ++i)
        comment[i] = BLANK;
    comment[kept] = '\0';
    for (uint16_t i = 0; i < kept; ++i)
        if (int8_t(comment[i]) < int8_t(BLANK))
            comment[i] = BLANK;
    return 1;
}

char* trimmed_copy(const uint8_t* field, uint16_t width)
{
    uint16_t n = width;
    while (n > 0 && (field[n - 1] <= BLANK || field[n - 1] == 0xFF))
        --n;
    if (n == 0)
        return nullptr;
    // Uses dos_malloc directly so that a missing name leaves last_error alone and does not count
    // as a failed load.
    char* copy = static_cast<char*>(dos_malloc(uint32_t(n) + 1));
    if (copy == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < n; ++i)
        copy[i] = field[i] < BLANK ? char(BLANK) : char(field[i]);
    copy[n] = '\0';
    return copy;
}

char* heap_copy(const char* text)
{
    const uint16_t size = uint16_t(text_length(text) + 1);
    char* copy = static_cast<char*>(dos_malloc(size));
    if (copy != nullptr)
        mem_copy(copy, text, size);
    return copy;
}
