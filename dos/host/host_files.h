// Host-only: what the file services know beyond the system's texts.
#pragma once

#include <string>

// The path and errno of the newest open that failed since the last one
// that succeeded; false when there is none. Taking it clears it, so each
// failure is told once.
bool host_take_failed_open(std::string& path, int& error);

// Asked before each file the system opens for reading (the module files):
// 0 lets the open go on, an errno refuses it (the open fails for that
// reason). The launcher starts a module's own output file here, and may
// refuse a module whose output name is taken. Null: every open goes on.
using HostOpenHook = int (*)(const char* path);
void host_files_set_open_hook(HostOpenHook hook);
