// The millisecond delay: the BIOS wait (int 15h, AH = 86h) where there is
// one, else the BIOS tick count at 0040:006C, rounded up to whole ticks.
#include "dos/dos.h"
#include "dos/dos/real_mode.h"
#include "dos/dos/bios_ticks.h"

namespace {

constexpr uint8_t BIOS_SYSTEM = 0x15;
constexpr uint8_t BIOS_WAIT = 0x86;
constexpr uint32_t MILLISECONDS_PER_10_TICKS = 549;

bool bios_wait(uint32_t microseconds)
{
    RealRegisters regs = dos_registers(BIOS_WAIT);
    regs.ecx = microseconds >> 16;
    regs.edx = microseconds & 0xFFFF;
    real_interrupt(BIOS_SYSTEM, &regs);
    return (regs.flags & FLAG_CARRY) == 0;
}

// Counts changes of the tick rather than subtracting, so midnight's
// restart of the count does not end or stretch the wait.
void wait_ticks(uint32_t ticks)
{
    uint32_t last = bios_ticks();
    while (ticks > 0) {
        uint32_t now = bios_ticks();
        if (now != last) {
            last = now;
            --ticks;
        }
    }
}

bool bios_wait_works = true;

}  // namespace

void dos_delay(uint16_t milliseconds)
{
    if (milliseconds == 0)
        return;
    if (bios_wait_works && bios_wait(uint32_t(milliseconds) * 1000))
        return;
    bios_wait_works = false;
    wait_ticks((uint32_t(milliseconds) * 10 + MILLISECONDS_PER_10_TICKS - 1) / MILLISECONDS_PER_10_TICKS);
}
