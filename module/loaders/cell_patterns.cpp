// Grids of 4-byte cells into packed tracks.
#include "module/loaders/cell_patterns.h"

#include "dos/error_texts.h"
#include "module/packed_track.h"

namespace {

// Reads patterns one after another into a single buffer and splits each grid into one packed track
// per channel. The calling loader decodes a cell in `convert`, and the track writer gathers what
// it puts between track_begin and track_finish.
constexpr uint16_t CELL_SIZE = 4;
constexpr uint16_t BYTES_PER_CHANNEL = ROWS_PER_PATTERN * CELL_SIZE;

PackedTrack* convert_channel(const uint8_t* grid, uint8_t channel, CellConverter convert)
{
    const uint8_t channels = loading_module.channel_count;
    track_begin();
    for (uint16_t row = 0; row < ROWS_PER_PATTERN; ++row) {
        // Cells lie row by row, so a channel's next cell is `channels` cells further on: with 4
        // channels, row 2 of channel 1 is cell 9, at byte 36.
        convert(grid + (row * channels + channel) * CELL_SIZE);
        track_end_row();
    }
    return track_finish();
}

}  // namespace

int load_cell_patterns(uint8_t*& grid, CellConverter convert, PatternInspector inspect)
{
    Module* m = &loading_module;
    if (alloc_pattern_tables() == 0 || alloc_track_table() == 0)
        return 0;
    const uint16_t pattern_size = uint16_t(m->channel_count * BYTES_PER_CHANNEL);
    grid = static_cast<uint8_t*>(checked_calloc(pattern_size, 1));
    if (grid == nullptr)
        return 0;
    for (uint16_t p = 0; p < m->pattern_count; ++p) {
        if (dos_read(module_file, grid, pattern_size) != pattern_size) {
            last_error = error_messages[ERR_LOADING_PATTERN];
            return 0;
        }
        if (inspect != nullptr)
            inspect(grid);
        for (uint8_t c = 0; c < m->channel_count; ++c) {
            PackedTrack* track = convert_channel(grid, c, convert);
            if (track == nullptr)
                return 0;
            // Tracks are numbered pattern by pattern: with 4 channels, pattern 2 owns tracks 8 to
            // 11.
            m->tracks[p * m->channel_count + c] = track;
        }
    }
    return 1;
}
