// Raw writes to a DOS handle, for the console and the error report. The
// bytes must lie in the program's first 64 KB (a local buffer or a text of
// the program's own).
#pragma once

#include <cstdint>

constexpr uint16_t DOS_STANDARD_ERROR = 2;

void dos_write_handle(uint16_t handle, const char* bytes, uint16_t count);
void dos_write_text(uint16_t handle, const char* text);
