// Host-only controls of the keyboard service.
#pragma once

// A source of keys in front of the terminal, asked at every key poll before
// the terminal is read: a key code, or -1 for none. The launcher hands keys
// to the program through it as if the user had typed them (a Space when a
// render has played a song long enough, an Esc when the output failed).
using HostKeySource = int (*)();
void host_keyboard_set_source(HostKeySource source);
