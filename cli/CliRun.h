// One run of the updater for a command: the terminal prompts, a queued
// window thread, the session, and the console printed to `out` line by line
// as it is added.
#pragma once

#include "cli/Command.h"
#include "cli/TerminalPrompts.h"
#include "platform/WindowThread.h"
#include "session/Session.h"
#include "usb/FTDIthread.h"

#include <iosfwd>
#include <memory>

namespace cli {

class CliRun {
public:
    // Throws session::UsageError when the provider cannot be created.
    CliRun(const CliOptions& options, std::ostream& out, std::ostream& err);
    ~CliRun();

    session::Session& session() { return *session_; }
    update::Qv7Updater& updater() { return session_->updater(); }
    TerminalPrompts& prompts() { return prompts_; }

    // Start-up as the window runs it (inside the action boundary).
    void startUp();
    // Close as the window does (proceed flag off, link closed, wrapper released).
    void close();

    // The outcome of the last connect, start-up included; a runtime error box
    // shown since the start makes it RuntimeError.
    Outcome connectOutcome() const;
    Outcome startUpOutcome() const;

private:
    TerminalPrompts prompts_;
    platform::QueuedWindowThread window_;
    // The device layer's hidden window: comm-event messages of any wrapper
    // reach their handlers through it while the program runs.
    usb::EventWindowScope eventWindow_{window_};
    std::unique_ptr<session::Session> session_;
    std::ostream& out_;
    bool closed_ = false;
};

}  // namespace cli
