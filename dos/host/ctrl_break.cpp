// Ctrl-Break on the host is Ctrl-C, that is SIGINT.
#include "dos/dos.h"
#include "dos/host/terminal.h"

#include <csignal>

namespace {
volatile DosBreakHandler break_handler = nullptr;
}

bool host_break_continues()
{
    DosBreakHandler handler = break_handler;
    return handler != nullptr && handler() != 0;
}

void dos_set_break_handler(DosBreakHandler handler)
{
    break_handler = handler;
    host_terminal::install_signal_handlers();
}
