#include "cli/Interrupt.h"

#include <csignal>

namespace cli {
namespace {

volatile std::sig_atomic_t gSignal = 0;

extern "C" void noteSignal(int signal)
{
    if (gSignal == 0) gSignal = signal;
    // Some C libraries reset the handler on delivery: a second Ctrl+C while
    // avrdude finishes must not kill us either.
    std::signal(signal, noteSignal);
}

}  // namespace

void installInterruptHandlers()
{
    std::signal(SIGINT, noteSignal);
    std::signal(SIGTERM, noteSignal);
#ifdef SIGPIPE
    // A reader of our output that goes away (`| head`) must not end an update
    // half-way: writes to the closed pipe fail quietly, the update goes on and
    // its console is still saved in the log.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

int interruptSignal() { return gSignal; }

}  // namespace cli
