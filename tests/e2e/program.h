// Running the whole host edition, build/plinkar, as a user would.
#pragma once

#include <string>
#include <vector>

#include "support/run_program.h"

namespace e2e {

inline const std::string BANNER = "Plinkar v1.0 - MOD, MTM and S3M player for the Gravis UltraSound\n\n";
inline const std::string USAGE = "Usage: Plinkar [switches] <filename.mod> ... \n\n";
inline const std::string MORE_HELP = "Type Plinkar /h for more help.\n";
inline const std::string STARTUP_LINE = "Using Gravis UltraSound for 16 bit stereo sound at 44100 Hz\n\n";

std::string plinkar_path();
std::string build_path(const std::string& name);

// Runs build/plinkar with the given arguments; `environment` entries as in
// run::Options ("NAME=value" sets, "NAME" removes).
run::Result run_plinkar(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment = {}, int timeout_ms = 120000);

// A fresh folder under the build's temporary area, removed again when the
// test has passed (see support/scratch_folders.h).
std::string scratch_directory(const std::string& name);

}  // namespace e2e
