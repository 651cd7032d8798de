#include "host/listener_keys.h"

#include <unistd.h>

#include <cstdio>

#include "dos/host/host_console.h"
#include "dos/host/host_keyboard.h"
#include "dos/host/terminal.h"
#include "host/termination.h"
#include "machine/machine.h"

namespace {

constexpr int KEY_ESC = 0x1B;
constexpr int KEY_PAUSE = 'p';
constexpr int KEY_QUIT = 'q';
constexpr int KEY_HELP = 'h';
constexpr int KEY_HELP_TOO = '?';
constexpr int NO_KEY = -1;
// The system's own keys: during a pause each ends it and then acts.
constexpr char SYSTEM_KEYS[] = {'+', '-', ' ', KEY_ESC};

// How often a pause looks for a key, a Ctrl-C or a termination signal.
constexpr int PAUSE_POLL_MS = 20;
constexpr char PAUSED_MARK[] = " [paused: p goes on]";

bool is_system_key(int key)
{
    for (char system_key : SYSTEM_KEYS)
        if (key == system_key)
            return true;
    return false;
}

void show_keys()
{
    host_console_flush();
    std::fflush(stdout);
    // On a terminal the status line holds the cursor's row: the list starts
    // below it, and the status line is drawn again under the list.
    if (isatty(STDERR_FILENO))
        std::fputc('\n', stderr);
    std::fputs(LISTENER_KEYS_HELP, stderr);
    std::fflush(stderr);
}

// Holds the song (no emulated time passes, so the card's clock and sound
// stand still) until p, one of the system's keys, a Ctrl-C or a termination
// signal. Returns the key the system is to get, or NO_KEY.
int pause_until_resumed()
{
    machine::hold_audio(true);
    host_console_mark_status_line(PAUSED_MARK);
    int handed_on = NO_KEY;
    while (!host_break_requested()) {
        host::check_termination();
        int key = host_keyboard_read_terminal(PAUSE_POLL_MS);
        if (key == KEY_PAUSE)
            break;
        if (key == KEY_QUIT || is_system_key(key)) {
            handed_on = key == KEY_QUIT ? KEY_ESC : key;
            break;
        }
        if (key == KEY_HELP || key == KEY_HELP_TOO) {
            show_keys();
            host_console_mark_status_line(PAUSED_MARK);
        }
    }
    host_console_mark_status_line("");
    machine::hold_audio(false);
    return handed_on;
}

int listener_key(int key)
{
    switch (key) {
    case KEY_PAUSE:
        return pause_until_resumed();
    case KEY_QUIT:
        return KEY_ESC;
    case KEY_HELP:
    case KEY_HELP_TOO:
        show_keys();
        return NO_KEY;
    default:
        return key;
    }
}

}  // namespace

const char* const LISTENER_KEYS_HELP =
    "Keys while playing:\n"
    "  +          next song position\n"
    "  -          previous song position\n"
    "  Space      next file\n"
    "  p          pause, and go on\n"
    "  Esc, q     end the run\n"
    "  Ctrl-C     end the run, exit code 130\n"
    "  h, ?       these keys\n";

void take_listener_keys()
{
    host_keyboard_set_filter(listener_key);
}
