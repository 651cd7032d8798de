// The controlling terminal of the host edition: raw, non-echoing key input
// while the program polls keys, and the saved settings put back on every way
// out (exit, dos_exit, termination signals, suspend).
#pragma once

namespace host_terminal {

// True when standard input is a terminal (decided once).
bool is_terminal();

// Switches standard input to raw, non-echoing input if it is a terminal and
// not already raw. Ctrl-C still raises SIGINT.
void enter_raw();

// Puts the saved terminal settings back; safe in a signal handler.
void restore();

// Installs the SIGINT, termination and suspend handlers once.
void install_signal_handlers();

}  // namespace host_terminal

// The Ctrl-Break hook's answer for one Ctrl-C: true when the program goes on.
bool host_break_continues();
