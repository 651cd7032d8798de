// Host-only controls of the console output.
#pragma once

// When on, a write that begins with '\r' and holds no '\n' (a status line
// redraw) that comes less than STATUS_LINE_INTERVAL_MS after the last one
// shown is held back, and replaced by the next such write. A held line is
// always written before any other output, when coalescing is turned off and
// at exit. The launcher turns this on while rendering faster than real time.
void host_console_coalesce_status_lines(bool on);

// Writes a held-back status line, if any.
void host_console_flush();

constexpr int STATUS_LINE_INTERVAL_MS = 30;

// From now on the console's text goes to the error stream (standard output
// carries the sound).
void host_console_use_error_stream();

// Draws the newest status line again with `mark` after it (the launcher
// shows a pause so); an empty mark blanks the columns the last mark took.
void host_console_mark_status_line(const char* mark);

// Text the host edition shows after the system's status values (the song's
// time), before the blanks that end the line; an empty text shows nothing.
// A status line already shown is drawn again when the text changes.
void host_console_set_status_suffix(const char* suffix);

// When on, the console drops everything but the error texts: the banner,
// the per-file lines, the status line and the notices.
void host_console_set_quiet(bool on);

// A notice of the host edition's own (not an error) on the error stream,
// such as a wait for a module; dropped when the console is quiet.
void host_console_notice(const char* text);
