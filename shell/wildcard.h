// Wildcard expansion of the command line: every argument holding '*' or '?'
// is replaced by the sorted names of the files it matches; every other
// argument, and a pattern that matches nothing, passes on as written.
#pragma once

#include <cstdint>

// Replaces argc and argv by the expanded list (argument 0 kept, a null entry
// at the end). `attributes` are the directory search's (0: normal files).
// Each argument's matches stay together, in the order of the arguments.
// When memory runs out it reports "Glob: Not enough memory" and ends the
// program with code 255. The new list lives until the program ends.
void expand_arguments(int* argc, char*** argv, uint8_t attributes);

// Frees the list and the names of the latest expansion, for a caller that is
// done with them (the program itself never is).
void free_expanded_arguments();

// The steps, open to tests.
// Adds the matches of one argument, or the argument itself; 0 when memory
// ran out.
int expand_one(const char* argument, uint8_t attributes);
// The first / next match as a path (the pattern's directory part in front),
// or null when there is none.
const char* find_first_match(const char* pattern, uint8_t attributes);
const char* find_next_match();
// Adds a copy of text to the name storage; 0 when memory ran out.
int append_name(const char* text);
// The sort order: byte-wise, by unsigned values, as strcmp.
int compare_names(const char* a, const char* b);
