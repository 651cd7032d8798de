// Termination signals: SIGTERM, SIGHUP and SIGINT (when nothing else takes
// it) end the program at the machine's next platform call, through
// std::exit, so exit handlers run in the main flow: finish_audio()
// registered with atexit finalises the output file. A repeated signal waits
// for that, unless the main flow has not got there within a couple of
// seconds; then it ends the program at once. A signal ignored when the
// program starts (nohup) stays ignored.
#pragma once

namespace host {

// Installs the handlers; once a signal has come, the machine's platform calls
// check for it.
void install_termination_handlers();
// Ends the program here if a termination signal has come; called at every
// platform call, and by the launcher while it waits outside them (a pause).
void check_termination();

}  // namespace host
