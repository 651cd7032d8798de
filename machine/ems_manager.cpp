/*
 * Answers expanded-memory calls from a fixed page total, without any allocation state. Installing
 * writes the device name into low memory and points the vector at the entry, which passes the
 * interrupted caller's registers to the dispatcher. The answers go back in those same registers.
 */
#include "machine/ems_manager.h"

#include <cstring>

#include "machine/pc.h"

namespace machine {
namespace {

constexpr uint8_t EMS_OK = 0x00;
constexpr uint8_t EMS_UNDEFINED_FUNCTION = 0x84;

void set_status(Registers& registers, uint8_t status)
{
    // Only AH carries the status; AL keeps the caller's value.
    registers.ax = uint16_t((registers.ax & 0x00FF) | (status << 8));
}

}  // namespace

void ems_install(EmsManager& ems, bool present, uint16_t pages, uint8_t* conventional)
{
    ems.present = present;
    ems.pages = present ? pages : 0;
    // When absent, neither name nor vector is written, so both ways of detecting the manager fail.
    if (!present)
        return;
    std::memcpy(conventional + uint32_t(EMS_DRIVER_SEGMENT) * 16 + EMS_NAME_OFFSET, EMS_NAME, 8);
    set_vector(EMS_VECTOR, Vector{ems_entry, EMS_DRIVER_SEGMENT});
}

void ems_entry()
{
    ems_call(pc().ems, interrupt_registers());
}

void ems_call(const EmsManager& ems, Registers& registers)
{
    switch (registers.ax >> 8) {
    case 0x40:  // status
        set_status(registers, EMS_OK);
        break;
    case 0x41:  // page frame segment
        set_status(registers, EMS_OK);
        registers.bx = EMS_PAGE_FRAME;
        break;
    case 0x42:  // free pages in BX, total in DX
        set_status(registers, EMS_OK);
        registers.bx = ems.pages;
        registers.dx = ems.pages;
        break;
    case 0x46:  // version in AL
        // Setting the whole of AX also clears AH, which is the OK status.
        registers.ax = EMS_VERSION;
        break;
    default:
        set_status(registers, EMS_UNDEFINED_FUNCTION);
    }
}

}  // namespace machine
