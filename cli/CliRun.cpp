#include "cli/CliRun.h"

#include "cli/Interrupt.h"
#include "cli/Terminal.h"
#include "platform/Files.h"

#include <iostream>

namespace cli {

namespace {

std::unique_ptr<TerminalProgress> progressOnTerminal(std::ostream& out, std::ostream& err)
{
    if (!stderrIsTerminal()) return nullptr;
    return std::make_unique<TerminalProgress>(
        out, err, std::cerr, stderrColumns(),
        stderrTakesEscapes() ? TerminalProgress::Redraw::Escapes : TerminalProgress::Redraw::Blanks);
}

}  // namespace

CliRun::CliRun(const CliOptions& options, std::ostream& out, std::ostream& err)
    : progress_(progressOnTerminal(out, err)),
      prompts_(options.answers, options.common.device, stdinIsTerminal(), std::cin,
               progress_ ? progress_->out() : out, progress_ ? progress_->err() : err),
      out_(progress_ ? progress_->out() : out),
      err_(progress_ ? progress_->err() : err),
      report_(options.report),
      appDirGiven_(!options.common.appDir.empty())
{
    session_ = std::make_unique<session::Session>(options.common, window_, prompts_);
    session_->form().console.onLineAdded = [this](const std::string& line) {
        out_ << line << std::endl;
        if (progress_) progress_->consoleLine(line);
    };
    session_->updater().abortPoll = [] { return interruptSignal() != 0; };
    if (progress_) progress_->follow(session_->form());
    if (report_)
        session_->form().stageName.onChange([this](const std::string& name) {
            const auto now = std::chrono::steady_clock::now();
            if (!stage_.empty())
                report_->stages.push_back({stage_, std::chrono::duration<double>(now - stageStart_).count()});
            stage_ = name;
            stageStart_ = now;
        });
}

CliRun::~CliRun() { close(); }

void CliRun::startUp()
{
    const std::string& appDir = session_->appDir();
    if (!appDirGiven_ && !platform::fileExists(appDir + "qv7_flash_config.ini"))
        err_ << "qv7flash-cli: no qv7_flash_config.ini in the program's folder " << appDir
             << " and --app-dir is missing: name the release folder with --app-dir DIR" << std::endl;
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

std::optional<BoardIdentity> CliRun::boardIdentity() const
{
    const auto& u = session_->updater();
    if (u.BoardFirmwareVersion <= 0) return std::nullopt;
    const auto& form = session_->form();
    return BoardIdentity{form.serialNumber.get(), form.firmwareVersion.get(), u.BoardFirmwareName,
                         form.fpgaVersion.get(),  form.scanCoreText(),        u.ScanVersion,
                         form.editUserName.get()};
}

void CliRun::timed(const std::string& name, const std::function<void()>& part)
{
    const auto start = std::chrono::steady_clock::now();
    part();
    if (report_)
        report_->phases.push_back(
            {name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()});
}

void CliRun::completeReport()
{
    if (!report_) return;
    const auto& u = session_->updater();
    const auto& tally = session_->tally();
    if (!stage_.empty()) {
        report_->stages.push_back(
            {stage_, std::chrono::duration<double>(std::chrono::steady_clock::now() - stageStart_).count()});
        stage_.clear();
    }
    report_->tally = TallyReport{tally.count(), board::errorKindName(tally.lastKind()), tally.lastIsMinor()};
    report_->boardAfter = boardIdentity();
    report_->boardInfoPath = u.lastBoardInfoPath;
    report_->updateLogPath = u.lastUpdateLogPath;
}

Outcome CliRun::startUpOutcome() const
{
    if (session_->updater().installationError) return Outcome::InstallationError;
    return connectOutcome();
}

}  // namespace cli
