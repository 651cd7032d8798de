// DOS perror: "prefix: message" on the error stream.
#include "dos/dos.h"
#include "dos/host/host_console.h"

#include <cstdio>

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
    // What the console holds back belongs before the report.
    host_console_flush();
    std::fflush(stdout);
    if (prefix != nullptr && prefix[0] != '\0')
        std::fprintf(stderr, "%s: %s\n", prefix, error_message(dos_errno));
    else
        std::fprintf(stderr, "%s\n", error_message(dos_errno));
    std::fflush(stderr);
}
