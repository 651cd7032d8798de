/*
 * Compares a song with a format's limits and with its own tables, stopping at the first mismatch:
 * reject throws with the format's name in front of the reason.
 */
#include "tools/demo/writer_checks.h"

#include <stdexcept>

#include "module/module.h"

namespace demo {

void reject(const std::string& format, const std::string& what)
{
    throw std::invalid_argument(format + ": " + what);
}

void check_song_shape(const Song& song, const std::string& format, size_t max_samples, size_t max_order)
{
    if (song.order.empty() || song.order.size() > max_order)
        reject(format, "the order must hold 1 to " + std::to_string(max_order) + " positions");
    // Entries count from 0: with three patterns, 0 to 2 pass.
    for (uint8_t pattern : song.order)
        if (pattern >= song.patterns.size())
            reject(format, "order names pattern " + std::to_string(pattern) + " which the song lacks");
    if (song.samples.size() > max_samples)
        reject(format, "at most " + std::to_string(max_samples) + " samples");
    for (const Pattern& pattern : song.patterns) {
        if (pattern.channels != song.channels)
            reject(format, "a pattern's channel count differs from the song's");
        // Instruments count from 1, so a number equal to the sample count is valid, and 0 (none)
        // passes even without samples. Patterns the order never names are checked as well.
        for (const Cell& cell : pattern.cells)
            if (cell.instrument > song.samples.size())
                reject(format, "instrument " + std::to_string(cell.instrument) + " has no sample");
    }
}

uint8_t finetune_index(const Sample& sample, const std::string& format)
{
    // The rate must match a table entry exactly; nothing is rounded to the nearest finetune.
    for (uint8_t i = 0; i < 16; ++i)
        if (finetune_rates[i] == sample.middle_c_rate)
            return i;
    reject(format, "sample \"" + sample.name + "\" has a middle-C rate no finetune gives");
}

}  // namespace demo
