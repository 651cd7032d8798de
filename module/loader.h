// The loader registry and the load driver: turns a file into a Module whose
// samples already sit in the sample store, and frees it again. Also the
// allocation and text helpers the format loaders share.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "module/module.h"

// One file format's loader; constant apart from `next`.
struct Loader {
    Loader* next;
    const char* type_name;
    const char* version;
    int (*test)();     // non-zero when module_file is of this format; sets no error
    int (*load)();     // fills loading_module; 0 with last_error set on failure
    void (*cleanup)(); // frees the loader's own buffers; runs after every load
};

// Where a module's sample data goes (the sound driver's memory): `load`
// takes sample->length frames from the file's current position and sets
// sample->handle, or returns 0 with last_error set; `unload` gives back what
// a load took. The program fills it in before the first load.
struct SampleStore {
    int (*load)(DosFile* file, SampleInfo* sample);
    void (*unload)(SampleInfo* sample);
};
extern SampleStore sample_store;

// Load state shared with the loaders; meaningful only during a load.
extern Loader* loader_list_head;
extern DosFile* module_file;
extern Module loading_module;

// Prepends: the last registered loader is tried first.
void loader_register(Loader* loader);
// Prints "n. version" for each loader in list order.
void loader_list();

// Null with last_error set on failure; the file is always closed.
Module* load_module(const char* file_name);
Module* load_module_from_file(DosFile* file);
// Unloads every sample with a handle from the sample store, frees every
// block and the record.
void free_module(Module* module);
void free_module_parts(Module* module);

// Heap helpers for the loaders: null (with "Error allocating structure") for
// an empty request, a request over 65535 bytes or an exhausted heap.
void* checked_malloc(uint16_t size);
void* checked_calloc(uint16_t count, uint16_t size);

// Tables of loading_module, sized from its counts; 1 / 0.
int alloc_pattern_tables();
int alloc_track_table();
int alloc_sample_table();

// Reads the comment text of the given length from module_file; 1 / 0. A
// comment of 65535 bytes keeps its first 65534 (the text and its NUL fill
// a block).
int read_comment(uint16_t length);
// Heap copy of a fixed-width text field without its trailing blanks, NULs and
// 0xFF bytes; null for a blank field or when the heap is exhausted.
char* trimmed_copy(const uint8_t* field, uint16_t width);
// Heap copy of a constant text (a format's type text); null when the heap is
// exhausted, which is not an error: the field simply stays null.
char* heap_copy(const char* text);

// Little-endian and big-endian fields of a file header.
inline uint16_t read_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t read_le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t read_be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
