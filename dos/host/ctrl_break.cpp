// Ctrl-Break on the host is Ctrl-C, that is SIGINT. A Linux user expects
// Ctrl-C to end a program, and a shell loop round it to stop: so while the
// system's break handler is in place (it lets the program go on), Ctrl-C is
// taken as a request to end the run. The keyboard hands the system an Esc at
// its next key poll, so the run ends as by Esc (the card closed, the output
// finished), and the launcher then ends the program by the signal.
#include "dos/dos.h"
#include "dos/host/terminal.h"

#include <csignal>
#include <ctime>

namespace {

// A repeated Ctrl-C ends the program at once only when the first has not
// been taken within this long (the program is stuck somewhere).
constexpr long STUCK_AFTER_SECONDS = 2;

volatile DosBreakHandler break_handler = nullptr;
volatile sig_atomic_t break_requested = 0;
volatile sig_atomic_t break_taken = 0;
volatile sig_atomic_t requested_second = 0;

long monotonic_seconds()
{
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return long(now.tv_sec);
}

}  // namespace

bool host_break_continues()
{
    DosBreakHandler handler = break_handler;
    if (handler == nullptr || handler() == 0)
        return false;
    if (!break_requested) {
        requested_second = sig_atomic_t(monotonic_seconds());
        break_requested = 1;
        return true;
    }
    return break_taken || monotonic_seconds() - requested_second < STUCK_AFTER_SECONDS;
}

bool host_break_requested()
{
    return break_requested != 0;
}

bool host_take_break_request()
{
    if (!break_requested || break_taken)
        return false;
    break_taken = 1;
    return true;
}

void dos_set_break_handler(DosBreakHandler handler)
{
    break_handler = handler;
    host_terminal::install_signal_handlers();
}
