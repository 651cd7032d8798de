// What the start-up hands over to: the heap's bounds, the argument list from
// the PSP's command tail, then the system's main program.
#include "dos/dos.h"
#include "dos/dos/heap_setup.h"
#include "dos/dos/real_mode.h"
#include "shell/main.h"

extern "C" {
// The linker script's: behind the variables above the 64 KB segment, on a
// paragraph.
extern uint8_t above_segment_end[];
}

namespace {

constexpr uint16_t PSP_MEMORY_TOP = 0x02;
constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL = 0x81;

// The tail holds at most 127 characters, so at most 64 words. DOS's
// command line ends with a CR within the 127 bytes, so a tail of 126
// characters is full: the line may have gone on, and its last word is
// taken as cut (DOS tells no more).
constexpr uint16_t ARGUMENT_MAX = 64;
constexpr uint8_t FULL_TAIL = 126;
DOS_ABOVE_SEGMENT char tail_copy[128];
bool tail_cut = false;
char program_path[80] = "PLINKAR.COM";
char* arguments[ARGUMENT_MAX + 2];

// The PSP is at offset 0 of the program's segment.
uint16_t psp_word(uint16_t offset)
{
    return far_read16(program_segment(), offset);
}

// From the variables above the segment to the top of the block (the
// start-up has made sure the block reaches past them).
void set_up_heap()
{
    uint32_t block_bytes = uint32_t(psp_word(PSP_MEMORY_TOP) - program_segment()) * 16;
    dos_heap_setup(above_segment_end, reinterpret_cast<void*>(uintptr_t(block_bytes)));
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// DOS hands over one line; words are split at blanks, as DOS C run times do
// without quotes.
int split_tail(char** argv)
{
    uint8_t length = far_read8(program_segment(), PSP_TAIL_LENGTH);
    if (length > sizeof tail_copy - 1)
        length = sizeof tail_copy - 1;
    uint16_t i = 0;
    for (; i < length; ++i) {
        char c = char(far_read8(program_segment(), uint16_t(PSP_TAIL + i)));
        if (c == '\r')
            break;
        tail_copy[i] = c;
    }
    tail_copy[i] = '\0';
    if (i >= FULL_TAIL && !is_blank(tail_copy[i - 1])) {
        tail_cut = true;
        while (i > 0 && !is_blank(tail_copy[i - 1]))
            tail_copy[--i] = '\0';
    }
    int argc = 1;
    for (char* p = tail_copy; *p != '\0' && argc <= ARGUMENT_MAX;) {
        while (is_blank(*p))
            *p++ = '\0';
        if (*p == '\0')
            break;
        argv[argc++] = p;
        while (*p != '\0' && !is_blank(*p))
            ++p;
    }
    argv[argc] = nullptr;
    return argc;
}

}  // namespace

bool dos_command_line_cut()
{
    return tail_cut;
}

extern "C" [[noreturn]] void dos_start()
{
    set_up_heap();
    dos_program_path(program_path, sizeof program_path);
    arguments[0] = program_path;
    int argc = split_tail(arguments);
    dos_exit(plinkar_main(argc, arguments));
}
