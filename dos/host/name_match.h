// The host's wildcard rule for one name: '*' matches any run of characters,
// '?' exactly one character (a whole UTF-8 sequence), anything else itself.
#pragma once

bool name_matches(const char* pattern, const char* name);
