// The row start: the notes and instruments of a new row, taken on every
// channel at the row change (the effects of the row run on every tick, see
// channel_run_effects).
#pragma once

// Fetches every channel's record of the row at song_position and
// pattern_row and takes its notes and instruments.
void start_row();
