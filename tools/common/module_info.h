// The one-line summary of a load that plinkar-info prints for each file (and
// plinkar-trace prints first): tab-separated fields.
#pragma once

#include <string>

struct Module;

// "FILE\tok\ttype=...\tchannels=...\t...\tname=..." for a loaded module, with
// the sample bytes uploaded for it; the name in UTF-8.
std::string module_info_line(const std::string& file, const Module& module, unsigned long sample_bytes);
// "FILE\terror\tTEXT" for a failed load, with the operating system's reason
// after the text where the file did not open.
std::string module_error_line(const std::string& file, const char* error_text);

// A module's own text (its song or a sample name, in CP437) as UTF-8, as
// the player shows it; empty for none.
std::string module_text(const char* text);

// Registers the loaders (MOD, NoiseRunner, MTM, S3M, as the main program does) and
// the host memory driver, once.
void module_info_setup();
