// Checks the format writers share; each throws std::invalid_argument.
#pragma once

#include <cstdint>
#include <string>

#include "tools/demo/song.h"

namespace demo {

[[noreturn]] void reject(const std::string& format, const std::string& what);

// Every order entry names a pattern the song has; every pattern has the
// song's channel count; every instrument number names a sample.
void check_song_shape(const Song& song, const std::string& format, size_t max_samples, size_t max_order);

// Index into the finetune rates whose rate is the sample's middle-C rate.
uint8_t finetune_index(const Sample& sample, const std::string& format);

}  // namespace demo
