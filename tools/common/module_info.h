// The one-line summary of a load that plinkar-info prints for each file (and
// plinkar-trace prints first): tab-separated fields.
#pragma once

#include <string>

struct Module;

// "FILE\tok\ttype=...\tchannels=...\t...\tname=..." for a loaded module, with
// the sample bytes uploaded for it.
std::string module_info_line(const std::string& file, const Module& module, unsigned long sample_bytes);
// "FILE\terror\tTEXT" for a failed load.
std::string module_error_line(const std::string& file, const char* error_text);

// Registers the loaders (MOD, NoiseRunner, MTM, S3M, as the main program does) and
// the host memory driver, once.
void module_info_setup();
