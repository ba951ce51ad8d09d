// One run of the updater for a command: the terminal prompts, a queued
// window thread, the session, and the console printed to `out` line by line
// as it is added. When standard error is a terminal, a progress line is
// drawn there during the long stages (TerminalProgress).
#pragma once

#include "cli/Command.h"
#include "cli/TerminalProgress.h"
#include "cli/TerminalPrompts.h"
#include "platform/WindowThread.h"
#include "session/Session.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace cli {

class CliRun {
public:
    // Throws session::UsageError when the provider cannot be created.
    CliRun(const CliOptions& options, std::ostream& out, std::ostream& err);
    ~CliRun();

    session::Session& session() { return *session_; }
    update::Qv7Updater& updater() { return session_->updater(); }
    TerminalPrompts& prompts() { return prompts_; }

    // Start-up as the window runs it (inside the action boundary). Without
    // --app-dir and with no configuration in the program's folder (an
    // installed program), a line on `err` first says that --app-dir is
    // missing; a --app-dir folder that does not exist is named the same way.
    void startUp();
    // Connect as the window's button does (inside the action boundary).
    void connect();
    // Close as the window does (proceed flag off, link closed, wrapper released).
    void close();

    // The outcome of the last connect, start-up included; a runtime error box
    // shown since the start makes it RuntimeError. The first call after a
    // connect that opened no device says why on `err` (the port and the
    // system's reason, with advice), and with --verbose names the provider
    // and the devices it found.
    Outcome connectOutcome();
    Outcome startUpOutcome();

    // --- for --json (all do nothing without a report) -----------------------
    // The board's identity as the last readout left it; none when no readout
    // reached the board.
    std::optional<BoardIdentity> boardIdentity() const;
    // Runs `part` and records how long it took under `name`.
    void timed(const std::string& name, const std::function<void()>& part);
    // The tally, the identity after, and the paths of the files written.
    void completeReport();

private:
    // True while the last connect found no device at all.
    bool noDeviceFound() const;
    // The provider's reason for no device ("" = none known).
    std::string deviceProblemText() const;
    // What connectOutcome() says once after a connect.
    void explainConnect(Outcome outcome);
    // A console line as the terminal shows it ("" = not shown: --quiet).
    std::string shownLine(const std::string& line) const;

    // First: the prompts and the console write through its streams.
    std::unique_ptr<TerminalProgress> progress_;
    TerminalPrompts prompts_;
    platform::QueuedWindowThread window_;
    std::unique_ptr<session::Session> session_;
    std::ostream& out_;
    std::ostream& err_;
    RunReport* report_;
    // The update stage that runs (the form's stageName) and since when.
    std::string stage_;
    std::chrono::steady_clock::time_point stageStart_;
    bool appDirGiven_;
    bool releaseMissing_ = false;  // start-up found no configuration (said once on err)
    session::Options common_;
    bool verbose_;
    bool quiet_;
    bool closed_ = false;
    bool explained_ = true;  // connectOutcome() has said what it has to say
};

}  // namespace cli
