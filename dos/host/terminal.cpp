#include "dos/host/terminal.h"

#include <csignal>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace host_terminal {
namespace {

struct termios saved_settings;
volatile sig_atomic_t settings_saved = 0;
volatile sig_atomic_t raw_active = 0;
int terminal_state = -1;  // -1 not yet known, 0 no terminal, 1 terminal

// Signals after which the terminal must be put back before the program ends:
// every signal whose default action ends it, short of the processor faults
// (those stay with the run time and the sanitizers). SIGPIPE is the common
// one: the output went into a pipe whose reader has gone (plinkar x | head).
constexpr int termination_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGABRT,
                                       SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
constexpr int signal_count = sizeof termination_signals / sizeof termination_signals[0];
struct sigaction previous_actions[signal_count];
bool handlers_installed = false;

int signal_slot(int number)
{
    for (int i = 0; i < signal_count; ++i)
        if (termination_signals[i] == number)
            return i;
    return -1;
}

void apply_raw_settings()
{
    struct termios raw = saved_settings;
    raw.c_iflag &= ~tcflag_t(ICRNL | INLCR | IXON);
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// Restores the terminal, then hands the signal to whoever had it before us
// (or to the default action, which ends the program).
void on_termination_signal(int number)
{
    if (number == SIGINT && host_break_continues())
        return;
    restore();
    int slot = signal_slot(number);
    if (slot >= 0)
        sigaction(number, &previous_actions[slot], nullptr);
    raise(number);  // delivered once this handler returns
}

void on_suspend(int)
{
    bool was_raw = raw_active != 0;
    restore();
    signal(SIGTSTP, SIG_DFL);
    sigset_t suspend;
    sigemptyset(&suspend);
    sigaddset(&suspend, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
    raise(SIGTSTP);  // stops here until SIGCONT
    signal(SIGTSTP, on_suspend);
    // Continued in the background (bg), the terminal stays as the shell has
    // it; the next key poll in the foreground makes it raw again.
    if (was_raw && in_foreground()) {
        apply_raw_settings();
        raw_active = 1;
    }
}

void restore_at_exit()
{
    restore();
}

}  // namespace

bool is_terminal()
{
    if (terminal_state < 0)
        terminal_state = isatty(STDIN_FILENO) ? 1 : 0;
    return terminal_state == 1;
}

bool in_foreground()
{
    return tcgetpgrp(STDIN_FILENO) == getpgrp();  // both async-signal-safe
}

void install_signal_handlers()
{
    if (handlers_installed)
        return;
    handlers_installed = true;
    for (int i = 0; i < signal_count; ++i) {
        struct sigaction action = {};
        action.sa_handler = on_termination_signal;
        sigemptyset(&action.sa_mask);
        sigaction(termination_signals[i], nullptr, &previous_actions[i]);
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (previous_actions[i].sa_handler == SIG_IGN && termination_signals[i] != SIGINT)
            continue;
        sigaction(termination_signals[i], &action, nullptr);
    }
}

void enter_raw()
{
    if (raw_active || !is_terminal() || !in_foreground())
        return;
    if (!settings_saved) {
        if (tcgetattr(STDIN_FILENO, &saved_settings) != 0)
            return;
        settings_saved = 1;
        install_signal_handlers();
        signal(SIGTSTP, on_suspend);
        std::atexit(restore_at_exit);
    }
    apply_raw_settings();
    raw_active = 1;
}

void restore()
{
    if (!raw_active)
        return;
    // Sent to the background while raw (stopped, then bg), the program finds
    // the terminal reset by the shell; setting it from there would stop it.
    if (in_foreground())
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    raw_active = 0;
}

}  // namespace host_terminal
