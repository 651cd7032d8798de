// Host-only: a DosFile over bytes already in memory, for the fuzz targets
// and tests that hand the load driver a module without writing a file. It
// reads exactly as a file holding those bytes would: a seek past the end
// succeeds and the reads there give nothing, a seek before the start fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/dos.h"

// The bytes are not copied: they must stay in place until dos_close. Null
// only when bytes is null and size is not 0.
DosFile* host_open_memory_file(const uint8_t* bytes, size_t size);
