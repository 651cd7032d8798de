// DOS perror: "prefix: message" on the error stream (handle 2).
#include "dos/dos.h"
#include "dos/error_messages.h"
#include "dos/dos/dos_output.h"

int16_t dos_errno = DOS_EOK;

void dos_report_error(const char* prefix)
{
    if (prefix != nullptr && prefix[0] != '\0') {
        dos_write_text(DOS_STANDARD_ERROR, prefix);
        dos_write_text(DOS_STANDARD_ERROR, ": ");
    }
    dos_write_text(DOS_STANDARD_ERROR, dos_error_message(dos_errno));
    dos_write_text(DOS_STANDARD_ERROR, "\r\n");
}
