// Termination signals end the program from the main flow, where exit
// handlers (the audio file's finalisation among them) can run safely.
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "host/termination.h"
#include "machine/machine.h"

namespace host {
namespace {

volatile std::sig_atomic_t termination_signal = 0;
volatile std::sig_atomic_t first_signal_second = 0;  // monotonic clock, whole seconds

// The main flow reacts at its next platform call, within milliseconds. Only
// when a repeated signal finds it still not there after this long is it
// taken as stuck; a repeat that comes sooner (timeout and process-group
// kills send several at once) waits, so the output file gets its header.
constexpr long STUCK_AFTER_SECONDS = 2;

long monotonic_seconds()
{
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return long(now.tv_sec);
}

// SIGPIPE is not among them: a console or output pipe whose reader has gone
// shows as a failed write (the launcher ignores the signal).
constexpr int HANDLED_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

void on_termination(int number)
{
    if (termination_signal != 0) {
        if (monotonic_seconds() - first_signal_second >= STUCK_AFTER_SECONDS)
            _exit(128 + number);  // the main flow is not getting there
        return;
    }
    first_signal_second = std::sig_atomic_t(monotonic_seconds());
    termination_signal = number;
    // From now on every platform call looks; until now none had to.
    machine::set_platform_call_hook(check_termination);
}

}  // namespace

void install_termination_handlers()
{
    for (int number : HANDLED_SIGNALS) {
        struct sigaction action = {};
        struct sigaction previous = {};
        action.sa_handler = on_termination;
        sigemptyset(&action.sa_mask);
        sigaction(number, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN)
            continue;  // ignored on purpose (nohup)
        sigaction(number, &action, nullptr);
    }
}

void check_termination()
{
    if (termination_signal != 0)
        std::exit(128 + termination_signal);
}

}  // namespace host
