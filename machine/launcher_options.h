// The host launcher's machine options, taken off the front of the command
// line before the system sees it:
//   --output=live|none|FILE.wav|FILE.flac  --card=PORT,DMA1,DMA2,IRQ1,IRQ2|none
//   --dram=KB  --ems=PAGES|none  --help  --version
// "--" ends them; so does the first argument that does not start with "--".
#pragma once

#include <string>
#include <vector>

#include "machine/machine.h"

namespace machine {

enum class OutputKind { live, none, wav, flac };

struct LauncherOptions {
    Config config;
    OutputKind output = OutputKind::live;
    std::string output_path;
    bool help = false;
    bool version = false;
    // argv[0] and the arguments after the machine options, for the system,
    // followed by a null pointer (so argc is its size less one).
    std::vector<char*> system_arguments;
};

// False with one line of explanation in `error` for a bad option.
bool parse_launcher_options(int argc, char** argv, LauncherOptions& options, std::string& error);

// The card's jumpers as ULTRASND gives them, e.g. "220,1,1,11,7".
std::string ultrasnd_value(const Config& config);

// The launcher's help text.
extern const char* const LAUNCHER_HELP;

}  // namespace machine
