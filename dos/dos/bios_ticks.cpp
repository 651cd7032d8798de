/*
 * Fetches the tick count anew on each call, so callers can poll it.
 */
#include "dos/dos/bios_ticks.h"
#include "dos/dos/real_mode.h"

namespace {
constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;
// With segment 0x0040 this is linear address 0x400 + 0x6C = 0x46C.
constexpr uint16_t TICK_COUNT_OFFSET = 0x006C;
}

uint32_t bios_ticks()
{
    return far_read32(BIOS_DATA_SEGMENT, TICK_COUNT_OFFSET);
}
