// Ctrl-Break on the host is Ctrl-C, that is SIGINT. A Linux user expects
// Ctrl-C to end a program; this one goes on (its break handler says so), so
// the first Ctrl-C tells on the error stream how to end it.
#include "dos/dos.h"
#include "dos/host/terminal.h"

#include <csignal>
#include <unistd.h>

namespace {

constexpr char GOING_ON_NOTICE[] = "Esc ends Plinkar, Space plays the next file\n";

volatile DosBreakHandler break_handler = nullptr;
volatile sig_atomic_t notice_given = 0;
// On a terminal the notice starts a line of its own below the status line.
bool error_stream_is_terminal = false;

void give_notice_once()
{
    if (notice_given)
        return;
    notice_given = 1;
    if (error_stream_is_terminal && write(STDERR_FILENO, "\n", 1) < 0)
        return;
    if (write(STDERR_FILENO, GOING_ON_NOTICE, sizeof GOING_ON_NOTICE - 1) < 0)
        return;  // nowhere to say it
}

}  // namespace

bool host_break_continues()
{
    DosBreakHandler handler = break_handler;
    if (handler == nullptr || handler() == 0)
        return false;
    give_notice_once();
    return true;
}

void dos_set_break_handler(DosBreakHandler handler)
{
    error_stream_is_terminal = isatty(STDERR_FILENO) != 0;
    break_handler = handler;
    host_terminal::install_signal_handlers();
}
