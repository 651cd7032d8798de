// Termination signals end the program from the main flow, where exit
// handlers (the audio file's finalisation among them) can run safely.
#include <csignal>
#include <cstdlib>

#include "machine/pc.h"

namespace machine {

volatile std::sig_atomic_t termination_signal = 0;

void check_termination()
{
    if (termination_signal != 0)
        std::exit(128 + termination_signal);
}

}  // namespace machine
