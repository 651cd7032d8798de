// Console output: the system's formatted text, written through DOS handle 1
// (so `PLINKAR > OUT.TXT` captures it) in CP437 bytes as they are, each
// line break as CR LF. Into a file the status line (a write that begins
// with CR and holds no line break) is written only when it changed, as the
// host edition does: redrawn on every tick it would fill a file by some
// 24 MB an hour.
#include "dos/dos.h"
#include "dos/dos/dos_output.h"
#include "dos/dos/real_mode.h"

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
void put(Output& out, char c)
{
    if (c == '\n')
        put_byte(out, '\r');
    put_byte(out, c);
}

void put_repeated(Output& out, char c, int count)
{
    for (; count > 0; --count)
        put(out, c);
}

struct Conversion {
    bool left_justify = false;
    bool zero_pad = false;
    int width = 0;
};

// One converted field: sign (or none), then the digits or text.
void put_field(Output& out, const Conversion& conversion, char sign, const char* text, int length)
{
    int padding = conversion.width - length - (sign != 0 ? 1 : 0);
    if (!conversion.left_justify && !conversion.zero_pad)
        put_repeated(out, ' ', padding);
    if (sign != 0)
        put(out, sign);
    if (!conversion.left_justify && conversion.zero_pad)
        put_repeated(out, '0', padding);
    for (int i = 0; i < length; ++i)
        put(out, text[i]);
    if (conversion.left_justify)
        put_repeated(out, ' ', padding);
}

void put_number(Output& out, const Conversion& conversion, char sign, uint32_t value, uint32_t base,
                bool upper_case)
{
    const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[12];
    char text[12];
    int count = 0;
    do {
        reversed[count++] = digits[value % base];
        value /= base;
    } while (value != 0);
    for (int i = 0; i < count; ++i)
        text[i] = reversed[count - 1 - i];
    put_field(out, conversion, sign, text, count);
}

int text_length_of(const char* text)
{
    int length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

// The formats of dos.h: %s %d %i %u %x %X %c %%, an optional 'l', flags
// '-' and '0' and a width. Anything else stands as written.
void format(Output& out, const char* format_text, va_list args)
{
    for (const char* p = format_text; *p != '\0'; ++p) {
        if (*p != '%') {
            put(out, *p);
            continue;
        }
        const char* start = p++;
        Conversion conversion;
        for (;; ++p) {
            if (*p == '-')
                conversion.left_justify = true;
            else if (*p == '0')
                conversion.zero_pad = true;
            else
                break;
        }
        for (; *p >= '0' && *p <= '9'; ++p)
            if (conversion.width < 1000)
                conversion.width = conversion.width * 10 + (*p - '0');
        if (*p == 'l')
            ++p;  // int and long are both 32 bits here
        switch (*p) {
        case 'd':
        case 'i': {
            int32_t value = va_arg(args, int32_t);
            uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
            put_number(out, conversion, value < 0 ? '-' : 0, magnitude, 10, false);
            break;
        }
        case 'u':
            put_number(out, conversion, 0, va_arg(args, uint32_t), 10, false);
            break;
        case 'x':
        case 'X':
            put_number(out, conversion, 0, va_arg(args, uint32_t), 16, *p == 'X');
            break;
        case 'c': {
            char c = char(va_arg(args, int));
            conversion.zero_pad = false;
            put_field(out, conversion, 0, &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr)
                text = "(null)";
            conversion.zero_pad = false;
            put_field(out, conversion, 0, text, text_length_of(text));
            break;
        }
        case '%':
            put(out, '%');
            break;
        default:
            for (const char* q = start; q < p; ++q)
                put(out, *q);
            if (*p == '\0')
                return;
            put(out, *p);
            break;
        }
    }
}

}  // namespace

void dos_write_handle(uint16_t handle, const char* bytes, uint16_t count)
{
    RealRegisters regs = dos_registers(0x40);
    regs.ebx = handle;
    regs.ecx = count;
    regs.edx = uint16_t(reinterpret_cast<uintptr_t>(bytes));
    dos_call(regs);
}

void dos_write_text(uint16_t handle, const char* text)
{
    dos_write_handle(handle, text, uint16_t(text_length_of(text)));
}

namespace {

enum class OutputKind : uint8_t { UNKNOWN, DEVICE, FILE };
OutputKind output_kind = OutputKind::UNKNOWN;

// The status line last written into a file while nothing else followed.
char last_status_line[OUTPUT_CHUNK];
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
    format(out, format_text, args);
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
