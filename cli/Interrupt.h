// SIGINT and SIGTERM on qv7flash-cli: the handlers only note the signal; the
// running action ends at its next wait (Qv7Updater::abortPoll asks
// interruptSignal()), as the window's close does. avrdude runs in a session
// of its own, so the terminal's Ctrl+C does not reach it, and the updater
// lets it finish before the action ends. SIGPIPE is ignored: a closed output
// pipe does not end an update.
#pragma once

namespace cli {

// Installs the handlers (main thread, once, before any command runs).
void installInterruptHandlers();

// 0, or the first of SIGINT / SIGTERM received since the start. Any thread.
int interruptSignal();

}  // namespace cli
