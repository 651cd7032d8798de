// Console output: the system's formatted text, CP437 bytes written as UTF-8
// (well-formed UTF-8 in file names passes through),
// flushed at once (the status line has no line break to flush it).
//
// The status line (a write that begins with '\r' and holds no '\n') is
// drawn as a terminal user expects: cut to the terminal's width so that it
// never wraps and scrolls, not drawn at all while the program runs in the
// background, and, into a file or pipe, not written again while unchanged.
//
// The host edition may show text of its own after the system's status
// values (the song's time), and may keep the console quiet: then nothing
// but the error texts is written.
//
// The console is standard output, or the error stream while standard output
// carries the sound. A console that goes away (a pipe whose reader has
// gone) costs nothing but its text: what would have gone there is dropped.
// The error texts go to the error stream as "plinkar: ..." lines, a file's
// with its name and the reason of a failed open.
#include "dos/dos.h"
#include "dos/formatter.h"
#include "dos/host/cp437.h"
#include "dos/host/host_console.h"
#include "dos/host/host_files.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// A formatted write in CP437 bytes, not yet translated.
using Bytes = std::string;

// The formatter's output: the bytes of one write, collected for translation.
struct CollectedBytes {
    Bytes bytes;

    void put(char c) { bytes += c; }
};

Bytes format(const char* format_text, va_list args)
{
    CollectedBytes out;
    format_into<LongWidth::WIDER_THAN_INT>(out, format_text, args);
    return out.bytes;
}

// Length of the well-formed UTF-8 sequence at `at` (2 to 4 bytes), or 0.
// Names from the Linux command line and file system are UTF-8; in a name
// they are passed through as they are. Every other upper byte is CP437 text
// of the system's own (song and sample names, box drawing) and is
// translated, even where its bytes happen to form UTF-8.
size_t utf8_sequence_length(const Bytes& bytes, size_t at)
{
    unsigned char lead = static_cast<unsigned char>(bytes[at]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > bytes.size())
        return 0;
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    constexpr uint32_t smallest_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (code < smallest_for_length[length] || code > 0x10FFFF || surrogate)
        return 0;
    return length;
}

// The console's stream, and whether each stream still takes text.
bool console_on_error_stream = false;
bool quiet = false;
bool output_gone = false;
bool error_stream_gone = false;

FILE* console_stream()
{
    return console_on_error_stream ? stderr : stdout;
}

int console_descriptor()
{
    return console_on_error_stream ? STDERR_FILENO : STDOUT_FILENO;
}

void write_to(FILE* stream, const std::string& text)
{
    bool& gone = stream == stdout ? output_gone : error_stream_gone;
    if (gone)
        return;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0) {
        gone = errno == EPIPE || errno == EBADF;
        std::clearerr(stream);
    }
}

// The bytes as the host shows them: UTF-8. A name passes through where it
// is UTF-8 already.
std::string translated(const Bytes& bytes, bool name)
{
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 2);
    for (size_t at = 0; at < bytes.size(); ++at) {
        unsigned char byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            text += char(byte);
            continue;
        }
        size_t utf8_length = name ? utf8_sequence_length(bytes, at) : 0;
        if (utf8_length != 0) {
            text.append(bytes, at, utf8_length);
            at += utf8_length - 1;
        } else {
            cp437::append_utf8(text, cp437::upper_half[byte - 0x80]);
        }
    }
    return text;
}

void emit(const Bytes& bytes, bool name = false, FILE* stream = console_stream())
{
    write_to(stream, translated(bytes, name));
}

// Status-line coalescing. The held line is a plain array so that it lives
// through every exit handler.
constexpr size_t HELD_LINE_MAX = 512;
bool coalescing = false;
bool shown_before = false;
Clock::time_point last_shown;
char held_line[HELD_LINE_MAX];
size_t held_length = 0;
bool exit_handler_registered = false;

bool is_status_line(const Bytes& bytes)
{
    return !bytes.empty() && bytes[0] == '\r' && bytes.find('\n') == Bytes::npos;
}

void hold(const Bytes& bytes)
{
    bytes.copy(held_line, bytes.size());
    held_length = bytes.size();
}

int output_terminal = -1;  // -1 not yet known, 0 a file or pipe, 1 a terminal
// The newest status line taken, while nothing else followed, as the system
// wrote it, and the line last drawn from it (plain arrays, usable before
// static constructors run and after destructors).
char last_status_line[HELD_LINE_MAX];
size_t last_status_length = 0;
char last_drawn_line[HELD_LINE_MAX];
size_t last_drawn_length = 0;
// The host's text after the status values; empty: none.
constexpr size_t STATUS_SUFFIX_MAX = 64;
char status_suffix[STATUS_SUFFIX_MAX];
constexpr const char* STATUS_SUFFIX_GAP = "  ";

bool output_is_terminal()
{
    if (output_terminal < 0)
        output_terminal = isatty(console_descriptor()) ? 1 : 0;
    return output_terminal == 1;
}

// Keeps the line (its '\r' first) within one column less than the
// terminal's width, so the cursor never moves on to the next row. Each
// CP437 byte is one column. The last `kept` bytes (a mark after the status
// line) stay whole where they fit: the status line gives way first.
Bytes fitted_to_terminal(const Bytes& line, size_t kept = 0)
{
    struct winsize size = {};
    if (ioctl(console_descriptor(), TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return line;
    size_t columns = size_t(size.ws_col) - 1;
    if (line.size() - 1 <= columns)
        return line;
    kept = std::min(kept, columns);
    return line.substr(0, columns - kept + 1) + line.substr(line.size() - kept, kept);
}

// At exit a held status line is written, and one still open (a signal ended
// the run in the middle of a song) gets its line break, so that the shell's
// prompt does not land on it.
void finish_at_exit()
{
    host_console_flush();
    if (last_status_length != 0)
        emit("\n");
}

// The system's line with the host's text after its values; the blanks that
// end the line (they wipe out what a longer line left) stay at its end.
Bytes with_suffix(const Bytes& line)
{
    if (status_suffix[0] == '\0')
        return line;
    size_t values_end = line.find_last_not_of(' ') + 1;
    return line.substr(0, values_end) + STATUS_SUFFIX_GAP + status_suffix + line.substr(values_end);
}

bool same_as(const Bytes& line, const char* stored, size_t length)
{
    return line.size() == length && line.compare(0, Bytes::npos, stored, length) == 0;
}

void write_status_line(const Bytes& system_line)
{
    if (!exit_handler_registered) {
        exit_handler_registered = true;
        std::atexit(finish_at_exit);
    }
    if (output_is_terminal() && tcgetpgrp(console_descriptor()) != getpgrp())
        return;  // in the background: the terminal is the shell's
    last_status_length = system_line.size() <= HELD_LINE_MAX ? system_line.copy(last_status_line, system_line.size()) : 0;
    Bytes line = with_suffix(system_line);
    if (!output_is_terminal() && same_as(line, last_drawn_line, last_drawn_length))
        return;
    last_drawn_length = line.size() <= HELD_LINE_MAX ? line.copy(last_drawn_line, line.size()) : 0;
    Bytes shown = output_is_terminal() ? fitted_to_terminal(line) : line;
    if (coalescing && shown.size() <= HELD_LINE_MAX) {
        Clock::time_point now = Clock::now();
        if (shown_before && now - last_shown < std::chrono::milliseconds(STATUS_LINE_INTERVAL_MS)) {
            hold(shown);
            return;
        }
        held_length = 0;  // replaced by this newer line
        shown_before = true;
        last_shown = now;
    }
    emit(shown);
}

void write_output(const Bytes& bytes)
{
    if (quiet)
        return;
    if (is_status_line(bytes)) {
        write_status_line(bytes);
        return;
    }
    host_console_flush();
    if (bytes.empty())
        return;
    last_status_length = 0;
    last_drawn_length = 0;
    emit(bytes);
}

}  // namespace

void host_console_flush()
{
    if (held_length == 0)
        return;
    Bytes line(held_line, held_length);
    held_length = 0;
    emit(line);
}

void host_console_use_error_stream()
{
    host_console_flush();
    console_on_error_stream = true;
    output_terminal = -1;
}

void host_console_mark_status_line(const char* mark)
{
    static size_t marked_columns = 0;
    if (last_status_length == 0)
        return;
    Bytes line = with_suffix(Bytes(last_status_line, last_status_length));
    if (mark[0] != '\0') {
        line += mark;
        marked_columns = std::strlen(mark);
    } else {
        line.append(marked_columns, ' ');
        marked_columns = 0;
    }
    if (output_is_terminal() && tcgetpgrp(console_descriptor()) != getpgrp())
        return;
    host_console_flush();
    emit(output_is_terminal() ? fitted_to_terminal(line, marked_columns) : line);
}

void host_console_set_status_suffix(const char* suffix)
{
    if (std::strncmp(suffix, status_suffix, STATUS_SUFFIX_MAX) == 0)
        return;
    std::strncpy(status_suffix, suffix, STATUS_SUFFIX_MAX - 1);
    if (!quiet && last_status_length != 0)
        write_status_line(Bytes(last_status_line, last_status_length));
}

void host_console_set_quiet(bool on)
{
    host_console_flush();
    quiet = on;
}

void host_console_notice(const char* text)
{
    if (quiet)
        return;
    host_console_flush();
    emit(text, true, stderr);
}

void host_console_coalesce_status_lines(bool on)
{
    if (!on)
        host_console_flush();
    coalescing = on;
}

void dos_vprintf(const char* format_text, va_list args)
{
    if (format_text == nullptr)
        return;
    va_list copy;
    va_copy(copy, args);
    Bytes bytes = format(format_text, copy);
    va_end(copy);
    write_output(bytes);
}

void dos_print_name(const char* name)
{
    if (quiet)
        return;
    host_console_flush();
    emit(name != nullptr ? name : "(null)", true);
}

namespace {

constexpr const char* ERROR_LINE_START = "plinkar: ";

// Where a failed open left a reason, it follows the system's text (which
// says only that the file did not open): " (REASON)".
std::string failed_open_reason()
{
    std::string path;
    int error;
    if (!host_take_failed_open(path, error))
        return "";
    return std::string(" (") + std::strerror(error) + ")";
}

}  // namespace

// One write, so that the line stays whole beside other writers of the stream.
void dos_print_file_error(const char* file_name, const char* reason)
{
    host_console_flush();
    std::string line = ERROR_LINE_START + translated(file_name != nullptr ? file_name : "(null)", true) + ": " +
                       translated(reason != nullptr ? reason : "(null)", false) + failed_open_reason() + "\n";
    write_to(stderr, line);
}

void dos_print_error(const char* format_text, ...)
{
    host_console_flush();
    va_list args;
    va_start(args, format_text);
    Bytes bytes = format(format_text, args);
    va_end(args);
    write_to(stderr, ERROR_LINE_START + translated(bytes, false));
}

void dos_printf(const char* format_text, ...)
{
    va_list args;
    va_start(args, format_text);
    dos_vprintf(format_text, args);
    va_end(args);
}
