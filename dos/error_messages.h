// The texts of the DOS error codes, as perror gives them. Both editions'
// error reports print these.
#pragma once

#include <cstdint>

#include "dos/dos.h"

namespace dos_errors {

struct ErrorText {
    int16_t code;
    const char* message;
};

constexpr ErrorText error_texts[] = {
    {DOS_EOK, "No error"},
    {DOS_EINVAL, "Invalid argument"},
    {DOS_ENOMEM, "Not enough memory"},
};

}  // namespace dos_errors

inline const char* dos_error_message(int16_t code)
{
    for (const dos_errors::ErrorText& text : dos_errors::error_texts)
        if (text.code == code)
            return text.message;
    return "Unknown error";
}
