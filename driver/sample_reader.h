// The sample reader: fetches a sample's data from the module file and converts
// it from the sample's own format to the one a driver wants (width, sign,
// delta coding and 4-bit ADPCM undone). The file position moves exactly over
// the source bytes consumed, so samples stored one after another read in
// turn.
#pragma once

#include <cstdint>

#include "dos/dos.h"

// Starts reading one sample; call once per sample before its first read.
// An ADPCM sample's table of steps is read here.
void sample_reader_open(DosFile* file, uint16_t source_flags, uint16_t target_flags);
// Fills byte_count bytes of the target format (an odd count for a 16-bit
// target fills one byte fewer). The delta accumulator runs on across calls.
// Source data missing at the end of the file reads as silence.
void sample_reader_read(void* buffer, uint32_t byte_count);
