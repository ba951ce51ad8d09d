#include "cli/Interrupt.h"

#include <csignal>
#include <string>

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
#ifdef SIGHUP
    // The terminal closed: ended as SIGTERM ends an update, after avrdude
    // when it runs (the update goes on writing its log meanwhile).
    std::signal(SIGHUP, noteSignal);
#endif
#ifdef SIGPIPE
    // A reader of our output that goes away (`| head`) must not end an update
    // half-way: writes to the closed pipe fail quietly, the update goes on and
    // its console is still saved in the log.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

int interruptSignal() { return gSignal; }

std::string signalWords(int signal)
{
    switch (signal) {
    case SIGINT: return "interrupted by the user";
#ifdef SIGHUP
    case SIGHUP: return "ended by SIGHUP (the terminal was closed)";
#endif
    case SIGTERM: return "ended by SIGTERM";
    default: return signal == 0 ? std::string() : "ended by signal " + std::to_string(signal);
    }
}

}  // namespace cli
