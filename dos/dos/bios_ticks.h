// The BIOS tick count at 0040:006C: 1193182 / 65536 changes a second,
// restarting at midnight.
#pragma once

#include <cstdint>

uint32_t bios_ticks();
