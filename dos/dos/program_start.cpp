// What the start-up hands over to: the heap's bounds, the argument list from
// the PSP's command tail, then the system's main program.
#include "dos/dos.h"
#include "dos/dos/command_tail.h"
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

DOS_ABOVE_SEGMENT char tail_copy[128];
bool tail_cut = false;
char program_path[80] = "PLINKAR.COM";
char* arguments[TAIL_WORDS_MAX + 2];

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

// DOS hands over one line, which the PSP holds from PSP_TAIL on.
int split_tail(char** argv)
{
    uint8_t length = far_read8(program_segment(), PSP_TAIL_LENGTH);
    if (length > sizeof tail_copy - 1)
        length = sizeof tail_copy - 1;
    for (uint16_t i = 0; i < length; ++i)
        tail_copy[i] = char(far_read8(program_segment(), uint16_t(PSP_TAIL + i)));
    return split_command_tail(tail_copy, length, argv, &tail_cut);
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
