// The keys the launcher takes for itself before the system sees them:
// p pauses and resumes, q ends the run as Esc does, h and ? list the keys
// on the error stream.
#pragma once

// Puts the launcher's keys in front of the system's.
void take_listener_keys();

// The keys, as the launcher's help and `h` list them.
extern const char* const LISTENER_KEYS_HELP;
