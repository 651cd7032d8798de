// The formatter behind both editions' dos_printf: the formats of dos.h
// (%s %d %i %u %x %X %c %%, an optional 'l', flags '-' and '0' and a width;
// anything else stands as written), streamed into an output that takes one
// byte at a time through `put(char)`. Each console supplies its output (the
// DOS one a chunk for handle 1 with CR LF line breaks, the host one a string
// for the UTF-8 translation) and says how wide its long is. Freestanding:
// the DOS edition compiles it.
#pragma once

#include <cstdarg>
#include <cstdint>

// Where long is wider than int (64-bit Linux), "%ld" takes a long and cuts it
// to 32 bits; where both are 32 bits (the DOS edition), 'l' changes nothing.
enum class LongWidth : uint8_t { SAME_AS_INT, WIDER_THAN_INT };

namespace formatter_detail {

struct Conversion {
    bool left_justify = false;
    bool zero_pad = false;
    bool is_long = false;
    int width = 0;
};

template <typename Output>
void put_repeated(Output& out, char c, int count)
{
    for (; count > 0; --count)
        out.put(c);
}

// One converted field: sign (or none), then the digits or text, padded.
template <typename Output>
void put_field(Output& out, const Conversion& conversion, char sign, const char* text, int length)
{
    int padding = conversion.width - length - (sign != 0 ? 1 : 0);
    if (!conversion.left_justify && !conversion.zero_pad)
        put_repeated(out, ' ', padding);
    if (sign != 0)
        out.put(sign);
    if (!conversion.left_justify && conversion.zero_pad)
        put_repeated(out, '0', padding);
    for (int i = 0; i < length; ++i)
        out.put(text[i]);
    if (conversion.left_justify)
        put_repeated(out, ' ', padding);
}

template <typename Output>
void put_number(Output& out, const Conversion& conversion, char sign, uint32_t value, uint32_t base,
                bool upper_case)
{
    const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[12];
    int first = int(sizeof text);  // digits fill the buffer from its end
    do {
        text[--first] = digits[value % base];
        value /= base;
    } while (value != 0);
    put_field(out, conversion, sign, text + first, int(sizeof text) - first);
}

inline int text_length_of(const char* text)
{
    int length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

// Reads flags, width and 'l' after a '%'; returns the conversion's letter.
inline const char* read_conversion(const char* p, Conversion& conversion)
{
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
    if (*p == 'l') {
        conversion.is_long = true;
        ++p;
    }
    return p;
}

}  // namespace formatter_detail

template <LongWidth WIDTH_OF_LONG, typename Output>
void format_into(Output& out, const char* format, va_list args)
{
    using namespace formatter_detail;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        const char* start = p++;
        Conversion conversion;
        p = read_conversion(p, conversion);
        bool takes_long = WIDTH_OF_LONG == LongWidth::WIDER_THAN_INT && conversion.is_long;
        auto next_signed = [&]() -> int32_t {
            return takes_long ? int32_t(va_arg(args, long)) : int32_t(va_arg(args, int));
        };
        auto next_unsigned = [&]() -> uint32_t {
            return takes_long ? uint32_t(va_arg(args, unsigned long)) : uint32_t(va_arg(args, unsigned int));
        };
        switch (*p) {
        case 'd':
        case 'i': {
            int32_t value = next_signed();
            uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
            put_number(out, conversion, value < 0 ? '-' : 0, magnitude, 10, false);
            break;
        }
        case 'u':
            put_number(out, conversion, 0, next_unsigned(), 10, false);
            break;
        case 'x':
        case 'X':
            put_number(out, conversion, 0, next_unsigned(), 16, *p == 'X');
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
            out.put('%');
            break;
        default:
            for (const char* q = start; q < p; ++q)
                out.put(*q);
            if (*p == '\0')
                return;
            out.put(*p);
            break;
        }
    }
}
