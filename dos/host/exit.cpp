#include "dos/dos.h"
#include "dos/host/host_console.h"
#include "dos/host/terminal.h"

#include <cstdlib>

// Ends the program through the C++ run time, so that exit handlers (the
// machine's audio files among them) still run.
void dos_exit(int code)
{
    host_console_flush();
    host_terminal::restore();
    std::exit(code);
}
