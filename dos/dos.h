// The DOS services the system stands on: console, keyboard, delay, Ctrl-Break,
// error report, exit, files, directory search, heap, environment, interrupt
// vectors and int 67h.
//
// Every layer of the system reaches the operating system only through these
// functions. The host edition implements them over POSIX and the machine model
// (dos/host/); the DOS edition implements them over int 21h.
//
// Conventions: results are integers (non-zero = success) or pointers (null =
// failure). Nothing here throws or allocates behind the caller's back.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- console

// Formatted output to standard output. Formats: %s %d %u %x %X %c and %%,
// with an optional 'l' (%ld %lu %lx %lX) for 32-bit values; a null %s prints
// "(null)". Bytes 0x80..0xFF are CP437 characters.
void dos_printf(const char* format, ...);
void dos_vprintf(const char* format, va_list args);
// Writes a file or path name as the file services take it: on DOS in CP437
// like all console text; on the host in the host's own encoding of names.
void dos_print_name(const char* name);
// The program's error texts. On DOS they go to the console with all other
// text, so each stands in its place; the host edition writes them to its
// error stream, one line each that says it is the program's.
//
// A file that did not play, and why (one of the system's texts): on DOS
// "Plinkar Error: REASON", under the file's own line; on the host
// "plinkar: FILE: REASON", with the operating system's reason where a
// failed open left one.
void dos_print_file_error(const char* file_name, const char* reason);
// Any other error (a driver error, a bad switch), formatted as dos_printf;
// on the host after "plinkar: ".
void dos_print_error(const char* format, ...);

// ---------------------------------------------------------------- keyboard

// Non-zero when a key is waiting (DOS kbhit).
int dos_key_waiting();
// Reads one key without echo (DOS getch); waits when none is waiting.
int dos_read_key();

// ---------------------------------------------------------------- time

// Waits the given number of milliseconds.
void dos_delay(uint16_t milliseconds);

// ---------------------------------------------------------------- Ctrl-Break

// Installs a handler called on Ctrl-Break / Ctrl-C. A handler returning
// non-zero lets the program go on; zero ends it.
typedef int (*DosBreakHandler)();
void dos_set_break_handler(DosBreakHandler handler);

// ---------------------------------------------------------------- errors

enum DosErrorCode : int16_t {
    DOS_EOK = 0,
    DOS_EINVAL = 19,  // "Invalid argument"
    DOS_ENOMEM = 8,   // "Not enough memory"
};

// The current error code, read by dos_report_error.
extern int16_t dos_errno;

// Writes "prefix: message\n" to the error stream, where message is the text
// for dos_errno (DOS perror).
void dos_report_error(const char* prefix);

// ---------------------------------------------------------------- exit

[[noreturn]] void dos_exit(int code);

// ---------------------------------------------------------------- files

// An open file; opaque to the system.
struct DosFile;

enum DosSeekOrigin : int16_t {
    DOS_SEEK_SET = 0,
    DOS_SEEK_CUR = 1,
    DOS_SEEK_END = 2,
};

// Opens a file for reading as raw bytes; null when it cannot be opened.
DosFile* dos_open_read(const char* path);
// Reads up to count bytes; returns the number read (0 at the end or on error).
uint16_t dos_read(DosFile* file, void* buffer, uint16_t count);
// Reads one byte; returns 0..255, or -1 at the end of the file or on error.
int16_t dos_read_byte(DosFile* file);
// Moves the read position; returns the new position, or -1 on error.
int32_t dos_seek(DosFile* file, int32_t offset, DosSeekOrigin origin);
void dos_rewind(DosFile* file);
// The read position, or -1 on error.
int32_t dos_tell(DosFile* file);
void dos_close(DosFile* file);

// ---------------------------------------------------------------- directory search

// Longest path the search hands back (directory part plus name).
constexpr uint16_t DOS_PATH_MAX = 260;

enum DosAttribute : uint8_t {
    DOS_ATTR_NORMAL = 0x00,
    DOS_ATTR_READ_ONLY = 0x01,
    DOS_ATTR_HIDDEN = 0x02,
    DOS_ATTR_SYSTEM = 0x04,
    DOS_ATTR_DIRECTORY = 0x10,
};

// State of one directory search (DOS's find record). `name` is the found
// entry's name as the directory holds it, without any directory part.
struct DosFindRecord {
    void* search;  // the platform's own search state
    char name[DOS_PATH_MAX];
};

// The parts of a path as the platform sees them: drive ("C:" on DOS, empty
// on the host), directory with its closing separator, name, and extension
// with its dot. drive + directory + name + extension gives the path again.
constexpr uint16_t DOS_DRIVE_MAX = 3;
struct DosPathParts {
    char drive[DOS_DRIVE_MAX];
    char directory[DOS_PATH_MAX];
    char name[DOS_PATH_MAX];
    char extension[DOS_PATH_MAX];
};

// Splits path into its parts (DOS fnsplit). Returns 0 when a part is longer
// than the platform allows (DOS: 8.3 names, 66-character directories); the
// parts are then undefined.
int dos_split_path(const char* path, DosPathParts* parts);

// Starts a search for pattern ('*' and '?' in the name part). Returns 1 and
// fills record->name with the first match, or 0 when nothing matches (the
// search is then already closed).
int dos_find_first(const char* pattern, uint8_t attributes, DosFindRecord* record);
// Continues the search; returns 1 with the next name, or 0 when there is no
// further match (the search is then closed).
int dos_find_next(DosFindRecord* record);

// ---------------------------------------------------------------- heap

// Largest block the heap hands out: larger requests fail.
constexpr uint32_t DOS_BLOCK_MAX = 65535;

void* dos_malloc(uint32_t size);
void* dos_calloc(uint32_t count, uint32_t size);
// A zeroed table of `count` pointers. DOS holds a pointer in 4 bytes, so a
// block takes DOS_POINTER_TABLE_MAX of them; the host edition, whose
// pointers are wider, takes the same tables, larger than a block as they
// are there. Null (DOS_ENOMEM) for more.
constexpr uint32_t DOS_POINTER_BYTES = 4;
constexpr uint32_t DOS_POINTER_TABLE_MAX = DOS_BLOCK_MAX / DOS_POINTER_BYTES;
void* dos_calloc_pointers(uint32_t count);
// Resizes a block, keeping its contents; null (block untouched) on failure.
void* dos_realloc(void* block, uint32_t size);
void dos_free(void* block);

// Marks the definition of a large variable that the DOS edition keeps above
// its 64 KB segment, beside the heap, so that the segment keeps its room for
// code; the start-up clears it. The code reaches it there only with 32-bit
// offsets, as it reaches heap blocks: through an index or a pointer held in
// a register. The compiler addresses a variable by its name alone (a field
// of a struct, an element at a fixed index) with a 16-bit offset, and the
// link then fails with "relocation truncated to fit" against
// .bss.above_segment: mark only arrays the code indexes with variables and
// variables it reaches by their address, and nothing that an interrupt entry
// stub or a DOS call addresses with a 16-bit offset (the stacks, a DTA).
// The DOS build defines it; for every other edition it is nothing.
#ifndef DOS_ABOVE_SEGMENT
#define DOS_ABOVE_SEGMENT
#endif

// ---------------------------------------------------------------- environment

// The value of an environment variable, or null.
const char* dos_getenv(const char* name);

// ---------------------------------------------------------------- command line

// True when DOS's command tail was full, so that its last word may have been
// cut and was left out of the arguments (the host's command lines are not
// cut).
bool dos_command_line_cut();

// ---------------------------------------------------------------- vectors and int 67h

// An interrupt entry: a plain service function. The DOS edition wraps each in
// real entry code; the host installs it in the machine's vector table.
typedef void (*DosInterruptEntry)();

// A far code address as DOS's get/set vector services see it.
struct DosVector {
    DosInterruptEntry entry;
    uint16_t segment;
};

DosVector dos_get_vector(uint8_t number);  // int 21h, AH = 35h
void dos_set_vector(uint8_t number, DosVector vector);  // int 21h, AH = 25h

// Reads one byte of conventional memory at segment:offset.
uint8_t dos_peek(uint16_t segment, uint16_t offset);

// The registers of a software interrupt call.
struct DosRegisters {
    uint16_t ax, bx, cx, dx, si, di;
};

// Calls software interrupt 67h (the expanded-memory manager) with regs and
// leaves its answer in regs.
void dos_int67(DosRegisters* regs);
