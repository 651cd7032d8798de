// The three format writers. Each checks that the song fits its format and
// throws std::invalid_argument saying what does not.
#pragma once

#include "tools/demo/byte_buffer.h"
#include "tools/demo/song.h"

namespace demo {

// A 4-channel "M.K." module: 31 sample headers, big-endian word lengths,
// Amiga periods from C-3 to B-5 (the notes every Protracker plays).
Bytes write_mod(const Song& song);
// An MTM module: stored tracks shared between patterns, unsigned samples.
Bytes write_mtm(const Song& song);
// An S3M module: packed patterns, signed samples (8- or 16-bit).
Bytes write_s3m(const Song& song);

}  // namespace demo
