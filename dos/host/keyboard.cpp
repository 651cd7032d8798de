// Keys from the terminal, one byte each as DOS getch gives them. The terminal
// sequences of cursor and function keys (ESC [ ... or ESC O x) and Alt
// combinations (ESC x) are swallowed, so only a lone Esc reads as 0x1B.
// The terminal is read only while the program runs in its foreground: a run
// in the background plays on without keys and leaves the terminal alone.
// A Ctrl-C reads as Esc (see ctrl_break.cpp).
#include "dos/dos.h"
#include "dos/host/host_keyboard.h"
#include "dos/host/terminal.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int KEY_ESC = 0x1B;
// How long the rest of a terminal sequence may take to follow its ESC.
constexpr int SEQUENCE_WAIT_MS = 25;
// Longest control sequence swallowed; a longer one ends there.
constexpr int SEQUENCE_MAX = 16;

// One key read ahead of the program, or -1.
int waiting_key = -1;
// A byte read while looking for a sequence that belongs to the next key.
int pushed_back = -1;
// The terminal has hung up: no key will ever come.
bool input_ended = false;
HostKeySource key_source = nullptr;
HostKeyFilter key_filter = nullptr;

bool terminal_keys_available()
{
    return host_terminal::is_terminal() && host_terminal::in_foreground();
}

// Reads one byte, waiting at most timeout_ms (-1: for ever); -1 when none.
int read_byte(int timeout_ms)
{
    if (pushed_back >= 0) {
        int byte = pushed_back;
        pushed_back = -1;
        return byte;
    }
    if (input_ended)
        return -1;
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, timeout_ms) <= 0)
        return -1;
    if ((input.revents & POLLIN) == 0) {
        input_ended = (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        return -1;
    }
    unsigned char byte;
    ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count == 1)
        return byte;
    input_ended = count == 0 || (errno != EINTR && errno != EAGAIN);
    return -1;
}

// Consumes the rest of a CSI sequence: parameters and intermediates up to
// the final byte 0x40..0x7E.
void swallow_control_sequence()
{
    for (int i = 0; i < SEQUENCE_MAX; ++i) {
        int byte = read_byte(SEQUENCE_WAIT_MS);
        if (byte < 0 || (byte >= 0x40 && byte <= 0x7E))
            return;
    }
}

// Reads the next key, or -1 when none arrives within timeout_ms.
int next_key(int timeout_ms)
{
    for (;;) {
        int byte = read_byte(timeout_ms);
        if (byte != KEY_ESC)
            return byte;
        int follower = read_byte(SEQUENCE_WAIT_MS);
        if (follower < 0)
            return KEY_ESC;
        if (follower == KEY_ESC) {
            // Esc twice: the first is a key, the second is looked at again.
            pushed_back = follower;
            return KEY_ESC;
        }
        if (follower == '[')
            swallow_control_sequence();
        else if (follower == 'O')
            read_byte(SEQUENCE_WAIT_MS);
        // Otherwise ESC x, an Alt combination: swallowed whole as well.
    }
}

}  // namespace

void host_keyboard_set_source(HostKeySource source)
{
    key_source = source;
}

void host_keyboard_set_filter(HostKeyFilter filter)
{
    key_filter = filter;
}

int host_keyboard_read_terminal(int timeout_ms)
{
    if (!terminal_keys_available() || input_ended) {
        poll(nullptr, 0, timeout_ms);  // the wait all the same, so a caller's loop does not spin
        return -1;
    }
    host_terminal::enter_raw();
    return next_key(timeout_ms);
}

int dos_key_waiting()
{
    if (waiting_key < 0 && host_take_break_request())
        waiting_key = KEY_ESC;
    if (waiting_key < 0 && key_source != nullptr)
        waiting_key = key_source();
    if (waiting_key >= 0)
        return 1;
    if (!terminal_keys_available())
        return 0;
    host_terminal::enter_raw();
    waiting_key = next_key(0);
    if (waiting_key >= 0 && key_filter != nullptr)
        waiting_key = key_filter(waiting_key);
    if (waiting_key < 0 && host_take_break_request())
        waiting_key = KEY_ESC;  // came while the filter waited (a pause)
    return waiting_key >= 0;
}

int dos_read_key()
{
    int key = waiting_key;
    waiting_key = -1;
    if (key >= 0)
        return key;
    if (!terminal_keys_available())
        return 0;
    host_terminal::enter_raw();
    while (key < 0 && !input_ended)
        key = next_key(-1);
    return key < 0 ? 0 : key;
}
