// Detection of an expanded-memory manager through interrupt 67h.
#include "ems/ems.h"

#include "dos/dos.h"

namespace {

constexpr uint8_t EMS_VECTOR = 0x67;
constexpr uint16_t EMS_NAME_OFFSET = 0x0A;
constexpr char EMS_NAME[] = "EMMXXXX0";
constexpr uint16_t EMS_NAME_LENGTH = 8;

// Manager functions (AH).
constexpr uint8_t EMS_GET_PAGE_FRAME = 0x41;
constexpr uint8_t EMS_GET_PAGE_COUNTS = 0x42;
constexpr uint8_t EMS_GET_VERSION = 0x46;

constexpr uint16_t NO_PAGE_FRAME = 0xFFFF;

// A manager announces itself by its name in the segment its vector points at.
bool ems_present()
{
    uint16_t segment = dos_get_vector(EMS_VECTOR).segment;
    for (uint16_t i = 0; i < EMS_NAME_LENGTH; ++i)
        if (dos_peek(segment, EMS_NAME_OFFSET + i) != uint8_t(EMS_NAME[i]))
            return false;
    return true;
}

DosRegisters ems_call(uint8_t function)
{
    DosRegisters regs = {};
    regs.ax = uint16_t(function << 8);
    dos_int67(&regs);
    return regs;
}

uint8_t ems_status(const DosRegisters& regs)
{
    return uint8_t(regs.ax >> 8);
}

}  // namespace

uint16_t ems_detected = 0;

int ems_report()
{
    if (ems_detected)
        return 1;
    if (!ems_present()) {
        dos_printf("No EMS detected.\n");
        ems_detected = 0;
        return 0;
    }
    uint8_t version = uint8_t(ems_call(EMS_GET_VERSION).ax);

    DosRegisters frame = ems_call(EMS_GET_PAGE_FRAME);
    uint16_t frame_segment = ems_status(frame) == 0 ? frame.bx : NO_PAGE_FRAME;

    // One call for each figure, as the report has always asked.
    uint16_t free_pages = ems_call(EMS_GET_PAGE_COUNTS).bx;
    uint16_t total_pages = ems_call(EMS_GET_PAGE_COUNTS).dx;

    dos_printf("EMS version %d.%d detected. Total %d pages, free %d pages. (fseg %X)\n",
               version >> 4, version & 0x0F, total_pages, free_pages, frame_segment);
    ems_detected = 1;
    return 1;
}
