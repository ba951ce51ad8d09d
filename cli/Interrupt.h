// SIGINT, SIGTERM and SIGHUP on qv7flash-cli: the handlers only note the signal; the
// running action ends at its next wait (Qv7Updater::abortPoll asks
// interruptSignal()), as the window's close does. avrdude runs in a session
// of its own, so the terminal's Ctrl+C does not reach it, and the updater
// lets it finish before the action ends. SIGPIPE is ignored: a closed output
// pipe does not end an update.
#pragma once

#include <string>

namespace cli {

// Installs the handlers (main thread, once, before any command runs).
void installInterruptHandlers();

// 0, or the first of SIGINT / SIGTERM / SIGHUP received since the start. Any thread.
int interruptSignal();

// How the early end names `signal`: SIGINT is the user's Ctrl+C ("interrupted
// by the user"), the others are named as signals ("ended by SIGTERM"); "" for 0.
std::string signalWords(int signal);

}  // namespace cli
