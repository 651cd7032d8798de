// Patterns stored as grids of 4-byte cells, 64 rows of channel_count cells
// each, row by row (the MOD family and NoiseRunner), read one after another
// from module_file and turned into a track per channel and pattern.
#pragma once

#include <cstdint>

#include "module/loader.h"

// Writes one cell's row through the track writer.
using CellConverter = void (*)(const uint8_t* cell);
// Looks at one whole pattern (row by row) before its cells are converted.
using PatternInspector = void (*)(const uint8_t* pattern);

// Allocates loading_module's pattern and track tables and `grid`, the buffer
// of one pattern (the caller frees it in its cleanup), then reads its
// pattern_count patterns: each goes to `inspect` (unless null), then its
// cells, channel by channel, to `convert`. 1, or 0 with last_error ("Error
// loading pattern" for a pattern the file does not hold whole).
int load_cell_patterns(uint8_t*& grid, CellConverter convert, PatternInspector inspect);
