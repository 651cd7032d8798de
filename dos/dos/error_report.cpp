// DOS perror: "prefix: message" on the error stream (handle 2).
#include "dos/dos.h"
#include "dos/dos/dos_output.h"

int16_t dos_errno = DOS_EOK;

namespace {

struct ErrorText {
    int16_t code;
    const char* message;
};

constexpr ErrorText error_texts[] = {
    {DOS_EOK, "No error"},
    {DOS_EINVAL, "Invalid argument"},
    {DOS_ENOMEM, "Not enough memory"},
};

const char* error_message(int16_t code)
{
    for (const ErrorText& text : error_texts)
        if (text.code == code)
            return text.message;
    return "Unknown error";
}

}  // namespace

void dos_report_error(const char* prefix)
{
    if (prefix != nullptr && prefix[0] != '\0') {
        dos_write_text(DOS_STANDARD_ERROR, prefix);
        dos_write_text(DOS_STANDARD_ERROR, ": ");
    }
    dos_write_text(DOS_STANDARD_ERROR, error_message(dos_errno));
    dos_write_text(DOS_STANDARD_ERROR, "\r\n");
}
