/*
 * Carries one command's run of the updater on a terminal. The constructor builds the prompts and
 * the session and hooks callbacks into them, so console lines, boxes, interrupts and stage changes
 * flow through this object while the updater works. startUp() and connect() run the window's
 * actions; connectOutcome() or startUpOutcome() then turns the updater's state and the error box
 * count into an Outcome. completeReport() reads the session and so belongs before close(), which
 * the destructor repeats without harm.
 */
#include "cli/CliRun.h"

#include "cli/Interrupt.h"
#include "cli/Terminal.h"
#include "cli/TerminalWording.h"
#include "platform/AppDir.h"
#include "platform/Files.h"
#include "session/Options.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace cli {

namespace {

// The progress line, on a terminal and unless --quiet.
std::unique_ptr<TerminalProgress> progressOnTerminal(bool quiet, std::ostream& out, std::ostream& err)
{
    // Without a progress object the constructor hands on the caller's own streams; with one,
    // prompts and console write through its streams.
    if (quiet || !stderrIsTerminal()) return nullptr;
    return std::make_unique<TerminalProgress>(
        out, err, std::cerr, stderrColumns,
        stderrTakesEscapes() ? TerminalProgress::Redraw::Escapes : TerminalProgress::Redraw::Blanks);
}

const char* controllerName(update::ControllerWrite w)
{
    switch (w) {
    case update::ControllerWrite::NotTried: return "not-tried";
    case update::ControllerWrite::Written: return "written";
    case update::ControllerWrite::NotWritten: return "not-written";
    case update::ControllerWrite::BootloaderSilent: return "bootloader-silent";
    case update::ControllerWrite::Erased: return "erased";
    case update::ControllerWrite::EepromIncomplete: return "eeprom-incomplete";
    case update::ControllerWrite::Unknown: return "unknown";
    }
    return "unknown";
}

EndReport endReport(const update::UpdateEndState& end)
{
    EndReport r;
    r.controller = controllerName(end.controller);
    r.controllerFailed = end.controllerFailed;
    // Groups are listed once a controller write was tried; with NotTried the list stays empty
    // while the lines are still filled.
    if (end.controller != update::ControllerWrite::NotTried)
        for (const auto& g : end.groups) r.groups.emplace_back(g.key, update::carriedName(g.carried));
    r.lines = update::outcomeChangeLines(end);
    for (const auto& line : update::nextStepLines(end)) r.lines.push_back(line);
    return r;
}

}  // namespace

CliRun::CliRun(const CliOptions& options, std::ostream& out, std::ostream& err)
    : progress_(progressOnTerminal(options.quiet, out, err)),
      prompts_(options.answers, options.common.device, stdinIsTerminal(), std::cin,
               progress_ ? progress_->out() : out, progress_ ? progress_->err() : err),
      out_(progress_ ? progress_->out() : out),
      err_(progress_ ? progress_->err() : err),
      report_(options.report),
      appDirGiven_(!options.common.appDir.empty()),
      common_(options.common),
      verbose_(options.verbose),
      quiet_(options.quiet)
{
    // The session is given window_ and prompts_, which are declared before it and so destroyed
    // after it. The callbacks below hold `this`, so the object has to stay where it was built.
    session_ = std::make_unique<session::Session>(options.common, window_, prompts_);
    session_->form().console.onLineAdded = [this](const std::string& line) {
        // shownLine() answers "" for a line it hides, so a blank line of the console itself is
        // recognised by `line`, not by `shown`.
        if (const std::string shown = shownLine(line); !shown.empty() || (!quiet_ && line.empty()))
            out_ << shown << std::endl;
        // The progress line gets the raw text, hidden lines included.
        if (progress_) progress_->consoleLine(line);
    };
    prompts_.setQuiet(quiet_);
    prompts_.setBoxWording([this](const TerminalBox& box) {
        // With no device at all, the answer is not used: a notice, not a question.
        if (noDeviceFound() && box.text.rfind("No response from FTDI cable", 0) == 0)
            return TerminalBox{form::BoxKind::Error, form::BoxButtons::Ok, noCableBoxText(deviceProblemText())};
        return TerminalBox{box.kind, box.buttons, terminalText(box.text)};
    });
    session_->updater().abortPoll = [] { return interruptSignal() != 0; };
    session_->updater().abortCause = [] { return signalWords(interruptSignal()); };
    if (progress_) progress_->follow(session_->form());
    if (report_)
        session_->form().stageName.onChange([this](const std::string& name) {
            // A change closes the previous stage: A at 0 s, B at 4 s and "" at 10 s record A with
            // 4 s and B with 6 s. While the name is empty there is nothing to record.
            const auto now = std::chrono::steady_clock::now();
            if (!stage_.empty())
                report_->stages.push_back({stage_, std::chrono::duration<double>(now - stageStart_).count()});
            stage_ = name;
            stageStart_ = now;
        });
}

// The body runs while all members still exist, so callbacks fired by FormDestroy still find them.
// It also covers a command left by an exception.
CliRun::~CliRun() { close(); }

void CliRun::startUp()
{
    const std::string& appDir = session_->appDir();
    std::error_code ec;
    // These checks print at most one line and stop nothing: FormCreate runs in each case. The file
    // name is appended directly, so appDir has to end with a separator.
    if (appDirGiven_ && !std::filesystem::is_directory(platform::pathFromUtf8(appDir), ec))
        err_ << "qv7flash-cli: the release folder " << appDir << " (--app-dir) does not exist" << std::endl;
    else if (!appDirGiven_ && !platform::fileExists(appDir + "qv7_flash_config.ini"))
        err_ << "qv7flash-cli: no qv7_flash_config.ini in "
             << (appDir == platform::executableDir() ? "the program's folder " : "the installed release folder ")
             << appDir << " and --app-dir is missing: name the release folder with --app-dir DIR" << std::endl;
    else if (!platform::fileExists(appDir + "qv7_flash_config.ini"))
        err_ << "qv7flash-cli: no qv7_flash_config.ini in the release folder " << appDir
             << ": name the release folder with --app-dir DIR" << std::endl;
    // That line says it all: the start-up's own lines about the missing
    // configuration (and its empty name and version) are not repeated.
    releaseMissing_ = !platform::fileExists(appDir + "qv7_flash_config.ini");
    // Start-up can itself connect, so the next connectOutcome() has to explain again.
    explained_ = false;
    updater().runAction([this] { updater().FormCreate(); });
}

void CliRun::connect()
{
    explained_ = false;
    updater().runAction([this] { updater().BtnConnectClick(); });
}

bool CliRun::noDeviceFound() const
{
    const auto& u = session_->updater();
    return u.DeviceIndex < 0 && !session_->com().Connected;
}

std::string CliRun::deviceProblemText() const { return session_->provider().deviceProblem().what; }

std::string CliRun::shownLine(const std::string& line) const
{
    // rfind(text, 0) == 0 is a prefix test. Under --quiet "##### Error: x" passes, while "#####
    // Warning: x" and lines without the marker are dropped.
    if (quiet_ && (line.rfind("##### ", 0) != 0 || line.rfind("##### Warning", 0) == 0)) return {};
    // The comparisons are exact, so "Configuration for " is dropped with no name behind it but
    // shown with one.
    if (releaseMissing_ && (line == "##### Error: Missing file QV7_FLASH_CONFIG.INI" ||
                            line == "##### Error: Config file qv7_flash_config.ini not found" ||
                            line == "Configuration for " || line == "New Firmware Version: "))
        return {};
    if (noDeviceFound() && line == "##### Error: No response from FTDI cable or QV7 USB extension!")
        return noCableLine(deviceProblemText());
    auto& com = session_->com();
    return terminalLine(line, [&com](int n) {
        return n < 0 ? std::string() : com.comPortUserName(static_cast<std::uint32_t>(n));
    });
}

void CliRun::explainConnect(Outcome outcome)
{
    // The flag starts as true and is cleared by startUp() and connect(), so repeated calls of
    // connectOutcome() print nothing more.
    if (explained_) return;
    explained_ = true;
    auto& com = session_->com();
    const auto& u = session_->updater();
    if (verbose_) {
        const std::string provider = session::providerName(session_->provider(), common_);
        err_ << "qv7flash-cli: provider " << (provider.empty() ? "(none chosen)" : provider) << '\n';
        for (const std::string& reason : session::unavailableProviders(session_->provider()))
            err_ << "qv7flash-cli: provider not usable: " << reason << '\n';
        // The loop is capped at kTableSize so that it does not index past the tables, while the
        // line below still prints the full count.
        const std::uint32_t listed = std::min<std::uint32_t>(com.DeviceCount, board::kTableSize);
        err_ << "qv7flash-cli: " << com.DeviceCount << " device(s) found\n";
        for (std::uint32_t i = 0; i < listed; ++i) {
            const std::string port = com.dll().devicePortName(i);
            err_ << "qv7flash-cli: device " << i << ": serial \"" << com.SerialTable[i] << "\", description \""
                 << com.DescriptionTable[i] << "\", port " << (port.empty() ? "unknown" : port) << '\n';
        }
        if (com.Connected) {
            using Source = update::Qv7Updater::ComPortSource;
            err_ << "qv7flash-cli: opened device " << u.DeviceIndex << "; its COM port: "
                 << (u.ComPortNumber < 0 ? std::string("not identified") : u.portName())
                 << (u.ComPortFoundBy == Source::OpenedPort
                         ? " (no port changed when the device was opened: the port it was opened through)"
                         : "")
                 << "; latency timer " << static_cast<int>(com.latencyTimerMs) << " ms "
                 << (com.latencyTimerSet ? "set" : "not set") << '\n';
        }
        err_.flush();
    }
    if (outcome != Outcome::NoDevice) return;
    const usb::FTDIdll::DeviceProblem problem = session_->provider().deviceProblem();
    std::string what;
    if (u.DeviceIndex < 0 && com.DeviceCount == 0) {
        // Nothing is printed here, since shownLine() rewords the console's own line for this case;
        // the text is kept for the report.
        what = noCableText(problem.what);
    } else if (u.DeviceIndex >= 0) {
        // A device was chosen but could not be opened: the window says nothing here.
        what = problem.what.empty() ? "the device could not be opened" : problem.what;
        err_ << "qv7flash-cli: " << what << std::endl;
        if (!problem.advice.empty()) err_ << "qv7flash-cli: " << problem.advice << std::endl;
    }
    // With devices listed but none chosen, `what` stays empty and the report gets no text from
    // here.
    if (report_ && !what.empty()) report_->problem = what;
}

void CliRun::close()
{
    if (closed_) return;
    // Set before the action, so a failure in FormDestroy does not make the destructor run it
    // again.
    closed_ = true;
    updater().runAction([this] { updater().FormDestroy(); });
}

Outcome CliRun::connectOutcome()
{
    // RuntimeError stands unless a case below replaces it: it remains when an error box was shown,
    // and when no connect ran (NotRun).
    Outcome outcome = Outcome::RuntimeError;
    // The busy board's refusal is an error box of its own, no runtime error.
    if (session_->updater().lastConnect == update::ConnectOutcome::Busy) {
        outcome = Outcome::BoardBusy;
        if (report_) report_->problem = session_->updater().BoardBusyText;
    } else if (prompts_.errorBoxes() == 0) {
        switch (session_->updater().lastConnect) {
        case update::ConnectOutcome::Confirmed: outcome = Outcome::Done; break;
        case update::ConnectOutcome::NoDevice: outcome = Outcome::NoDevice; break;
        case update::ConnectOutcome::Silent:
        case update::ConnectOutcome::BootloaderOnly: outcome = Outcome::BoardSilent; break;
        case update::ConnectOutcome::Refused: outcome = Outcome::FirmwareRefused; break;
        case update::ConnectOutcome::IdentityUnreadable: outcome = Outcome::UpdateEndedEarly; break;
        case update::ConnectOutcome::NotRun:
        case update::ConnectOutcome::Busy: break;
        }
    }
    explainConnect(outcome);
    return outcome;
}

std::optional<BoardIdentity> CliRun::boardIdentity() const
{
    const auto& u = session_->updater();
    // A version of 0 or less means that no readout reached the board, so the form's fields are not
    // passed on as an identity.
    if (u.BoardFirmwareVersion <= 0) return std::nullopt;
    const auto& form = session_->form();
    return BoardIdentity{form.serialNumber.get(), form.firmwareVersion.get(), u.BoardFirmwareName,
                         form.fpgaVersion.get(),  form.scanCoreText(),        u.ScanVersion,
                         form.editUserName.get()};
}

void CliRun::timed(const std::string& name, const std::function<void()>& part)
{
    // steady_clock is unaffected by changes of the system time. If `part` throws, no phase is
    // recorded; without a report it still runs.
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
    // The stage still running has had no later change to close it, so it is recorded here.
    // Clearing the name keeps a second call or a later change from recording it twice.
    if (!stage_.empty()) {
        report_->stages.push_back(
            {stage_, std::chrono::duration<double>(std::chrono::steady_clock::now() - stageStart_).count()});
        stage_.clear();
    }
    report_->tally = TallyReport{tally.count(), board::errorKindName(tally.lastKind()), tally.lastIsMinor()};
    report_->boardAfter = boardIdentity();
    // A reason set earlier, by a busy board or a failed connect, takes precedence over the last
    // error box.
    if (report_->problem.empty()) {
        // A runtime error's box, its lines (CR-separated) as one line.
        report_->problem = prompts_.lastError();
        std::replace(report_->problem.begin(), report_->problem.end(), '\r', ' ');
    }
    // A run that neither finished an update nor tried to write the controller leaves `end` as it
    // was.
    if (u.lastUpdate == update::UpdateOutcome::Finished || u.controllerWrite != update::ControllerWrite::NotTried)
        report_->end = endReport(u.endState());
    report_->boardInfoPath = u.lastBoardInfoPath;
    report_->backupPath = u.lastBackupPath;
    report_->updateLogPath = u.lastUpdateLogPath;
}

Outcome CliRun::startUpOutcome()
{
    // An installation error wins over the connect's result; connectOutcome() is then not called,
    // so no connect explanation is printed.
    if (session_->updater().installationError) return Outcome::InstallationError;
    return connectOutcome();
}

}  // namespace cli
