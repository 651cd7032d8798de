#include "dos/dos.h"
#include "dos/dos/real_mode.h"

// Ends the program through DOS (int 21h, 4Ch) with every vector it changed
// put back first.
void dos_exit(int code)
{
    dos_restore_vectors();
    RealRegisters regs = dos_registers(0x4C);
    regs.eax |= uint8_t(code);
    dos_call(regs);
    for (;;) {
    }
}
