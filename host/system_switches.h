// The system's switches as its option scanner will read them, walked by the
// launcher before the system starts: to find where the files begin, to
// refuse a bad switch (or one after the files) with a line that says what
// it takes, and to know whether /h or /r is among them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/launcher_options.h"

namespace host {

// Where the system's switches end in `arguments` (argv[0] first).
struct SwitchesEnd {
    // Index of the first file; the size when there is none, or when a bad
    // switch stops the system.
    size_t first_file = 0;
    // The first file is a path the scanner would take for switches.
    bool needs_marker = false;
    // A "/" or "//" of the user's ended the switches: what follows is files.
    bool closed = false;
};

SwitchesEnd find_end_of_switches(const std::vector<char*>& arguments);

// What the switches ask for, once read.
struct SwitchReading {
    bool help = false;     // /h: the launcher's help
    bool restart = false;  // /r: each song plays for ever
};

// False with one line in `error` for a switch the system would refuse (an
// unknown letter, a missing or bad value), and for a switch after the first
// file that is no path (see is_path) and stands before
// options.files_as_written. A listing (/l d, /l l) or /h ends the reading,
// as it ends the system's.
bool read_system_switches(const LauncherOptions& options, SwitchReading& reading, std::string& error);

bool names_existing_path(const char* argument);
// A '/' argument that is a path rather than switches: it names an existing
// file or holds a further '/' ("/home/me/song.mod").
bool is_path(const char* argument);

// The switches, as the launcher's help lists them.
extern const char* const SWITCHES_HELP;

}  // namespace host
