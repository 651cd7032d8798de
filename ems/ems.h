// Start-up report on an expanded-memory manager.
#pragma once

#include <cstdint>

// 1 after a report that found a manager, 0 otherwise.
extern uint16_t ems_detected;

// Prints one line about the expanded-memory manager: its version, page
// counts and page frame, or "No EMS detected.". Returns 1 when one is there.
int ems_report();
