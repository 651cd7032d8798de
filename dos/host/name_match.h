// The host's wildcard rule for one name: '*' matches any run of characters,
// '?' exactly one character (a whole UTF-8 sequence), anything else itself
// regardless of case, as on DOS (*.mod finds SONG.MOD). Case is folded for
// the ASCII letters only; other characters match themselves exactly.
#pragma once

bool name_matches(const char* pattern, const char* name);
