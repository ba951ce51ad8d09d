#include "cli/CliRun.h"

#include "cli/Interrupt.h"
#include "cli/Terminal.h"

#include <iostream>

namespace cli {

CliRun::CliRun(const CliOptions& options, std::ostream& out, std::ostream& err)
    : prompts_(options.answers, options.common.device, stdinIsTerminal(), std::cin, out, err), out_(out)
{
    session_ = std::make_unique<session::Session>(options.common, window_, prompts_);
    session_->form().console.onLineAdded = [this](const std::string& line) { out_ << line << std::endl; };
    session_->updater().abortPoll = [] { return interruptSignal() != 0; };
}

CliRun::~CliRun() { close(); }

void CliRun::startUp()
{
    updater().runAction([this] { updater().FormCreate(); });
}

void CliRun::close()
{
    if (closed_) return;
    closed_ = true;
    updater().runAction([this] { updater().FormDestroy(); });
}

Outcome CliRun::connectOutcome() const
{
    if (prompts_.errorBoxes() > 0) return Outcome::RuntimeError;
    switch (session_->updater().lastConnect) {
    case update::ConnectOutcome::Confirmed: return Outcome::Done;
    case update::ConnectOutcome::NoDevice: return Outcome::NoDevice;
    case update::ConnectOutcome::Silent: return Outcome::BoardSilent;
    case update::ConnectOutcome::Refused: return Outcome::FirmwareRefused;
    case update::ConnectOutcome::NotRun: break;
    }
    return Outcome::RuntimeError;
}

Outcome CliRun::startUpOutcome() const
{
    if (session_->updater().installationError) return Outcome::InstallationError;
    return connectOutcome();
}

}  // namespace cli
