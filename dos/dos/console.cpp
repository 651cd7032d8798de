// Console output: the system's formatted text, written through DOS handle 1
// (so `PLINKAR > OUT.TXT` captures it) in CP437 bytes as they are, each
// line break as CR LF. Into a file the status line (a write that begins
// with CR and holds no line break) is written only when it changed, as the
// host edition does: redrawn on every tick it would fill a file by some
// 24 MB an hour.
#include "dos/dos.h"
#include "dos/text.h"
#include "dos/dos/dos_output.h"
#include "dos/dos/real_mode.h"
#include "dos/formatter.h"

namespace {

constexpr uint16_t STANDARD_OUTPUT = 1;
constexpr uint16_t OUTPUT_CHUNK = 128;
constexpr uint16_t IOCTL_GET_DEVICE_INFO = 0x4400;
constexpr uint16_t DEVICE_INFO_IS_DEVICE = 0x0080;

// Formatted bytes on their way to one handle, written a chunk at a time.
struct Output {
    uint16_t handle;
    uint16_t used;
    bool flushed;  // some bytes went out before the last chunk
    char bytes[OUTPUT_CHUNK];

    void put(char c);
};

void flush(Output& out)
{
    if (out.used > 0) {
        dos_write_handle(out.handle, out.bytes, out.used);
        out.flushed = true;
    }
    out.used = 0;
}

void put_byte(Output& out, char c)
{
    if (out.used == OUTPUT_CHUNK)
        flush(out);
    out.bytes[out.used++] = c;
}

// Text mode, as DOS programs write it: a line break is CR LF.
void Output::put(char c)
{
    if (c == '\n')
        put_byte(*this, '\r');
    put_byte(*this, c);
}

}  // namespace

// The bytes may lie above the 64 KB segment (a name from a variable there).
void dos_write_handle(uint16_t handle, const char* bytes, uint16_t count)
{
    FarAddress address = far_address(bytes);
    RealRegisters regs = dos_registers(0x40);
    regs.ebx = handle;
    regs.ecx = count;
    regs.ds = address.segment;
    regs.edx = address.offset;
    dos_call(regs);
}

void dos_write_text(uint16_t handle, const char* text)
{
    dos_write_handle(handle, text, text_length(text));
}

namespace {

enum class OutputKind : uint8_t { UNKNOWN, DEVICE, FILE };
OutputKind output_kind = OutputKind::UNKNOWN;

// The status line last written into a file while nothing else followed.
DOS_ABOVE_SEGMENT char last_status_line[OUTPUT_CHUNK];
uint16_t last_status_length = 0;

// DOS tells a device (the screen, NUL, a printer) from a file.
bool output_is_file()
{
    if (output_kind == OutputKind::UNKNOWN) {
        RealRegisters regs = dos_registers(0);
        regs.eax = IOCTL_GET_DEVICE_INFO;
        regs.ebx = STANDARD_OUTPUT;
        bool file = dos_call(regs) && (regs.edx & DEVICE_INFO_IS_DEVICE) == 0;
        output_kind = file ? OutputKind::FILE : OutputKind::DEVICE;
    }
    return output_kind == OutputKind::FILE;
}

bool is_status_line(const Output& out)
{
    if (out.flushed || out.used == 0 || out.bytes[0] != '\r')
        return false;
    for (uint16_t i = 0; i < out.used; ++i)
        if (out.bytes[i] == '\n')
            return false;
    return true;
}

bool same_as_last_status_line(const Output& out)
{
    if (out.used != last_status_length)
        return false;
    for (uint16_t i = 0; i < out.used; ++i)
        if (out.bytes[i] != last_status_line[i])
            return false;
    return true;
}

// Called with the last chunk of one formatted write still held.
void write_last_chunk(Output& out)
{
    if (!is_status_line(out)) {
        last_status_length = 0;
        flush(out);
        return;
    }
    if (output_is_file()) {
        if (same_as_last_status_line(out))
            return;
        __builtin_memcpy(last_status_line, out.bytes, out.used);
        last_status_length = out.used;
    }
    flush(out);
}

}  // namespace

void dos_vprintf(const char* format_text, va_list args)
{
    if (format_text == nullptr)
        return;
    Output out;
    out.handle = STANDARD_OUTPUT;
    out.used = 0;
    out.flushed = false;
    format_into<LongWidth::SAME_AS_INT>(out, format_text, args);
    write_last_chunk(out);
}

void dos_printf(const char* format_text, ...)
{
    va_list args;
    va_start(args, format_text);
    dos_vprintf(format_text, args);
    va_end(args);
}

// DOS names are CP437 bytes like every other console text.
void dos_print_name(const char* name)
{
    dos_printf("%s", name);
}
