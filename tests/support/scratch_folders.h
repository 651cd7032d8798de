// Folders in the build for a test's own files (renders, copies of modules),
// taken away again when the test has passed or been skipped; a failed
// test's files are kept for a look.
#pragma once

#include <string>

namespace scratch {

// A fresh, empty folder PLINKAR_BUILD_DIR/AREA/NAME (what was there before
// is removed).
std::string folder(const std::string& area, const std::string& name);

}  // namespace scratch
