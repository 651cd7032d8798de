// The program's error texts: on DOS they are console text like the rest,
// so `PLINKAR > OUT.TXT` captures them in their place.
#include "dos/dos.h"

void dos_print_file_error(const char*, const char* reason)
{
    dos_printf("Plinkar Error: %s\n", reason);  // the file's name stands on the line above
}

void dos_print_error(const char* format_text, ...)
{
    va_list args;
    va_start(args, format_text);
    dos_vprintf(format_text, args);
    va_end(args);
}
