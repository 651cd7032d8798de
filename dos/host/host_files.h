// Host-only: what the file services know beyond the system's texts.
#pragma once

#include <string>

// The path and errno of the newest open that failed since the last one
// that succeeded; false when there is none. Taking it clears it, so each
// failure is told once.
bool host_take_failed_open(std::string& path, int& error);
