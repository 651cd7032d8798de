// Termination signals end the program from the main flow, where exit
// handlers (the audio file's finalisation among them) can run safely.
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "machine/pc.h"

namespace machine {
namespace {

volatile std::sig_atomic_t termination_signal = 0;

constexpr int HANDLED_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

void on_termination(int number)
{
    if (termination_signal != 0)
        _exit(128 + number);  // asked twice: the main flow is not getting there
    termination_signal = number;
}

}  // namespace

void install_termination_handlers()
{
    for (int number : HANDLED_SIGNALS) {
        struct sigaction action = {};
        struct sigaction previous = {};
        action.sa_handler = on_termination;
        sigemptyset(&action.sa_mask);
        sigaction(number, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN)
            continue;  // ignored on purpose (nohup)
        sigaction(number, &action, nullptr);
    }
}

void check_termination()
{
    if (termination_signal != 0)
        std::exit(128 + termination_signal);
}

}  // namespace machine
