// Keys through the BIOS (int 16h), one byte each as DOS getch gives them: an
// extended key (cursor, function keys) reads as 0 and then its scan code.
#include "dos/dos.h"
#include "dos/dos/real_mode.h"

namespace {

constexpr uint8_t BIOS_KEYBOARD = 0x16;
constexpr uint8_t KEY_READ = 0x00;
constexpr uint8_t KEY_STATUS = 0x01;
constexpr uint8_t EXTENDED_PREFIX = 0xE0;

// The scan code of an extended key whose 0 has been read, or -1.
int pending_scan_code = -1;

RealRegisters keyboard_call(uint8_t function)
{
    RealRegisters regs = dos_registers(0);
    regs.eax = uint32_t(function) << 8;
    real_interrupt(BIOS_KEYBOARD, &regs);
    return regs;
}

}  // namespace

int dos_key_waiting()
{
    if (pending_scan_code >= 0)
        return 1;
    return (keyboard_call(KEY_STATUS).flags & FLAG_ZERO) == 0;
}

int dos_read_key()
{
    if (pending_scan_code >= 0) {
        int key = pending_scan_code;
        pending_scan_code = -1;
        return key;
    }
    RealRegisters regs = keyboard_call(KEY_READ);
    uint8_t ascii = uint8_t(regs.eax);
    uint8_t scan = uint8_t(regs.eax >> 8);
    if (ascii == 0 || (ascii == EXTENDED_PREFIX && scan != 0)) {
        pending_scan_code = scan;
        return 0;
    }
    return ascii;
}
