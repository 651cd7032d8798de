// Ctrl-Break and Ctrl-C: DOS calls int 23h; its entry asks the handler. A
// handler that lets the program go on returns, and the entry's IRET tells
// DOS to carry on; otherwise the program ends here, with its vectors put
// back, as if it had asked to exit.
#include "dos/dos.h"
#include "dos/dos/real_mode.h"

namespace {

constexpr uint8_t BREAK_VECTOR = 0x23;
constexpr int BREAK_EXIT_CODE = 255;

volatile DosBreakHandler break_handler = nullptr;

void break_service()
{
    DosBreakHandler handler = break_handler;
    if (handler == nullptr || handler() == 0)
        dos_exit(BREAK_EXIT_CODE);
}

}  // namespace

void dos_set_break_handler(DosBreakHandler handler)
{
    break_handler = handler;
    DosVector vector = dos_entry_vector(break_service);
    if (vector.entry != nullptr)
        dos_set_vector(BREAK_VECTOR, vector);
}
