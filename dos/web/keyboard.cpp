// Keys from the page, one byte each as DOS getch gives them: the page hands
// over what the listener pressed (plinkar_web_press), and the program reads
// it at its next key poll, as the host edition reads the terminal. The
// launcher's key source and filter work as on the host (host_keyboard.h).
#include "dos/dos.h"
#include "dos/host/host_keyboard.h"
#include "dos/host/terminal.h"
#include "dos/web/page_wait.h"

#include <emscripten.h>

namespace {

constexpr int KEY_ESC = 0x1B;
// How often a read that must wait looks for a key.
constexpr int KEY_WAIT_MS = 20;

// Keys pressed on the page and not yet read. A listener presses far fewer
// keys between two polls than this holds; more are dropped.
constexpr int PRESSED_MAX = 64;
int pressed[PRESSED_MAX];
int pressed_first = 0, pressed_count = 0;

// One key read ahead of the program, or -1.
int waiting_key = -1;
HostKeySource key_source = nullptr;
HostKeyFilter key_filter = nullptr;

int take_pressed()
{
    if (pressed_count == 0)
        return -1;
    int key = pressed[pressed_first];
    pressed_first = (pressed_first + 1) % PRESSED_MAX;
    --pressed_count;
    return key;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void plinkar_web_press(int key)
{
    if (key < 0 || key > 0xFF || pressed_count == PRESSED_MAX)
        return;
    pressed[(pressed_first + pressed_count) % PRESSED_MAX] = key;
    ++pressed_count;
}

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
    int key = take_pressed();
    if (key < 0 && timeout_ms != 0) {
        page_sleep(timeout_ms < 0 ? KEY_WAIT_MS : timeout_ms);
        key = take_pressed();
    }
    return key;
}

int dos_key_waiting()
{
    page_poll();
    if (waiting_key < 0 && host_take_break_request())
        waiting_key = KEY_ESC;
    if (waiting_key < 0 && key_source != nullptr)
        waiting_key = key_source();
    if (waiting_key >= 0)
        return 1;
    waiting_key = take_pressed();
    if (waiting_key >= 0 && key_filter != nullptr)
        waiting_key = key_filter(waiting_key);
    return waiting_key >= 0;
}

int dos_read_key()
{
    int key = waiting_key;
    waiting_key = -1;
    while (key < 0)
        key = host_keyboard_read_terminal(KEY_WAIT_MS);
    return key;
}
