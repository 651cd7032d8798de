// The controlling terminal of the host edition: raw, non-echoing key input
// while the program polls keys, and the saved settings put back on every way
// out (exit, dos_exit, termination signals, suspend).
#pragma once

namespace host_terminal {

// True when standard input is a terminal (decided once).
bool is_terminal();

// True while the program is in the terminal's foreground process group
// (not started with '&' nor put there with bg). A background program may
// neither read the terminal nor change its settings.
bool in_foreground();

// Switches standard input to raw, non-echoing input if it is a terminal, the
// program is in its foreground and it is not already raw. Ctrl-C still
// raises SIGINT.
void enter_raw();

// Puts the saved terminal settings back; safe in a signal handler.
void restore();

// Installs the SIGINT, termination and suspend handlers once.
void install_signal_handlers();

}  // namespace host_terminal

// The Ctrl-Break hook's answer for one Ctrl-C: true when the signal is
// taken (as a request to end the run), false when it is to end the program.
bool host_break_continues();

// Ctrl-C has asked to end the run.
bool host_break_requested();
// True once, at the first key poll after the request: the keyboard hands
// the system an Esc then.
bool host_take_break_request();
