// The words of DOS's command tail, split as DOS C run times split them.
#pragma once

#include <cstdint>

// The tail holds at most 127 characters, so at most 64 words. DOS's
// command line ends with a CR within the 127 bytes, so a tail of 126
// characters is full: the line may have gone on, and its last word is
// taken as cut (DOS tells no more) unless the tail ends in a blank.
constexpr uint16_t TAIL_WORDS_MAX = 64;
constexpr uint16_t FULL_TAIL = 126;

// Splits `tail` (its `length` characters, a CR ending it early) in place
// into words at blanks, without quotes: argv[1] on, argv[argc] null, and
// argv must hold TAIL_WORDS_MAX + 2 entries. `tail` holds length + 1 bytes.
// Returns argc; *cut is true when a full tail's last word was left out.
int split_command_tail(char* tail, uint16_t length, char** argv, bool* cut);
