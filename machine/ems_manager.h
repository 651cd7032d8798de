// An expanded-memory manager (EMS 4.0) behind int 67h: its device name
// "EMMXXXX0" at offset 0Ah of its segment, and the functions the system
// asks: 40h status, 41h page frame, 42h page counts, 46h version. Other
// functions answer 84h (function not defined). No pages are ever allocated,
// so every page is free.
#pragma once

#include <cstdint>

namespace machine {

struct Registers;

struct EmsManager {
    bool present = false;
    uint16_t pages = 0;
};

constexpr uint16_t EMS_DRIVER_SEGMENT = 0x0800;  // its device header, low in memory
constexpr uint16_t EMS_PAGE_FRAME = 0xE000;
constexpr uint8_t EMS_VERSION = 0x40;
constexpr uint8_t EMS_VECTOR = 0x67;
constexpr char EMS_NAME[9] = "EMMXXXX0";
constexpr uint16_t EMS_NAME_OFFSET = 0x0A;

// Installs the manager in memory and at its vector (when present).
void ems_install(EmsManager& ems, bool present, uint16_t pages, uint8_t* conventional);
// The int 67h entry.
void ems_entry();
void ems_call(const EmsManager& ems, Registers& registers);

}  // namespace machine
