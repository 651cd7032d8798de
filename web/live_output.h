// The web edition's live output: the card's sound handed to the page in
// blocks, for its AudioWorklet (audio-output-worklet.js), which tells how
// far it has played.
#pragma once

// Waits while the sound handed over is far enough ahead of what the
// listener has heard (nothing when no live output runs).
void live_output_wait();

// True while the listener has paused the song.
bool live_output_held();
