// DOS perror: "prefix: message" on the error stream.
#include "dos/dos.h"
#include "dos/error_messages.h"
#include "dos/host/host_console.h"

#include <cstdio>

int16_t dos_errno = DOS_EOK;

void dos_report_error(const char* prefix)
{
    // What the console holds back belongs before the report.
    host_console_flush();
    std::fflush(stdout);
    if (prefix != nullptr && prefix[0] != '\0')
        std::fprintf(stderr, "%s: %s\n", prefix, dos_error_message(dos_errno));
    else
        std::fprintf(stderr, "%s\n", dos_error_message(dos_errno));
    std::fflush(stderr);
}
