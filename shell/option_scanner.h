// The switch scanner: reads the switches at the front of the command line,
// one letter per call, like the classic getopt but with '/' for '-'.
//
// The option string lists the accepted letters; a letter followed by ':'
// takes an argument, either the rest of its own argument (/v50) or the whole
// next one (/v 50), whatever that begins with. The switches end at the first
// argument that does not begin with the switch character, and after an
// argument that is the switch character alone or begins with two of it
// ("/", "//"), which is used up.
#pragma once

#include <cstdint>

// Index in argv of the next argument to look at; after the switches, the
// index of the first other argument.
extern int16_t opt_index;
// The argument of the switch just returned, or null.
extern char* opt_arg;
// When non-zero, errors are also reported on the error stream.
extern int16_t opt_report_errors;
// The character that introduces switches.
extern char switch_char;
// The position inside the current switch argument; null between arguments.
extern char* scan_pos;

// Returns the next switch letter, '?' for a letter not in options or one
// that lacks its argument, or -1 when the switches end.
int get_option(int argc, char** argv, const char* options);
