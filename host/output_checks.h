// Checks the launcher makes before it opens anything for writing.
#pragma once

#include <string>

#include "host/launcher_options.h"

// Standard input, output and error are kept open (on /dev/null if the
// caller closed them), so no file the program opens takes their numbers
// and receives console text.
void keep_standard_descriptors_taken();

// False, with the output file and the input that is the same file in
// `output` and `input`, when the output file is one of the input files (by
// any path: links, "..", wildcards). For a folder output each module's own
// file is looked at.
bool output_is_not_an_input(const host::LauncherOptions& options, std::string& output, std::string& input);

// False, with one line in `error`, when songs that play for ever (/r
// without --repeat, or --repeat=-1) would render into a file on disk
// (or a folder's files) without --time: that fills the disk in seconds.
// Into a pipe, a FIFO or a device they play on.
bool render_has_an_end(const host::LauncherOptions& options, bool restart_switch, std::string& error);
