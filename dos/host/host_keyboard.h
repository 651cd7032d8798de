// Host-only controls of the keyboard service.
#pragma once

// A source of keys in front of the terminal, asked at every key poll before
// the terminal is read: a key code, or -1 for none. The launcher hands keys
// to the program through it as if the user had typed them (a Space when a
// render has played a song long enough, an Esc when the output failed).
using HostKeySource = int (*)();
void host_keyboard_set_source(HostKeySource source);

// A filter for each key read from the terminal before the system sees it:
// the key the system gets, or -1 to swallow it. The launcher takes its own
// keys so (pause, q, help); it may wait inside, reading keys itself.
using HostKeyFilter = int (*)(int key);
void host_keyboard_set_filter(HostKeyFilter filter);

// Reads one key from the terminal (raw, as for the system), waiting at most
// timeout_ms; -1 when none came. Without a terminal to read (in the
// background, after a hang-up) it waits the whole timeout and gives -1.
int host_keyboard_read_terminal(int timeout_ms);
