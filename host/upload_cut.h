// Renders start at the song: a file render leaves out what the card puts
// out from each module's load to its song's first tick (the samples'
// upload, the card set up for the song, the wait for the timer's first
// tick), so that a file's first frame is its song's first tick and the
// songs of a list follow each other without a gap. Live play keeps real
// time; --keep-upload-silence keeps the render as the card's output is.
#pragma once

#include "host/audio_sinks.h"

// From now on `file` leaves out each upload; until the first song's first
// tick it leaves out everything.
void cut_uploads(host::FileSink* file);

// A module is about to load: the file leaves out what follows.
void upload_begins();

// The song plays (its first key poll, before its first tick): the file
// takes the frames again from the song's first tick on.
void song_waits_for_first_tick();
