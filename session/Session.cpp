#include "session/Session.h"

#include "release/SettingsBackup.h"
#include "session/Version.h"

#include "platform/AppDir.h"
#include "platform/InstalledReleaseDir.h"
#include "session/WindowArguments.h"
#include "platform/StateDir.h"
#include "platform/Files.h"

#include <cstdlib>
#include <filesystem>
#include <exception>

namespace session {

// Made absolute, so the folder stays the same whatever the working
// directory of avrdude or a later change of it.
std::string appDirOf(const Options& options)
{
    if (options.appDir.empty()) {
        // An installed program keeps no release beside it: the folder its
        // installer made for releases and logs.
        const std::string programDir = platform::executableDir();
        const std::string installed = platform::installedReleaseDir();
        if (installed.empty() || holdsConfiguration(programDir)) return programDir;
        return platform::withTrailingSeparator(installed);
    }
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(platform::pathFromUtf8(options.appDir), ec);
    return platform::withTrailingSeparator(ec ? options.appDir : platform::pathToUtf8(absolute.lexically_normal()));
}

release::ReleaseReport checkReleaseOf(const Options& options)
{
    return release::checkReleaseFolder(appDirOf(options), "qv7_flash_config.ini", systemAvrdudeProgram(),
                                      systemAvrdudeConf());
}

namespace {

}  // namespace

std::string backupDirOf(const Options& options)
{
    if (options.backupDir.empty()) {
        // The virtual board's settings are no owner's: they are kept apart,
        // so that a real board's backups are listed and restored alone.
        const std::string standard = release::defaultBackupDir();
        const bool virtualBoard = options.virtualBoard || options.provider == "virtual";
        if (standard.empty() || !virtualBoard) return {};
        return platform::pathToUtf8(platform::pathFromUtf8(standard) / kVirtualBoardBackups);
    }
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(platform::pathFromUtf8(options.backupDir), ec);
    return ec ? options.backupDir : platform::pathToUtf8(absolute.lexically_normal());
}

// Windows keeps a program's configuration beside it and has no /etc; PATH's
// separator there is ';', as ':' follows a drive letter.
constexpr bool kWindowsPaths = std::filesystem::path::preferred_separator == '\\';
constexpr char kPathListSeparator = kWindowsPaths ? ';' : ':';
constexpr const char* kAvrdudeProgram = kWindowsPaths ? "avrdude.exe" : "avrdude";

std::string systemAvrdudeProgram()
{
    const char* path = std::getenv("PATH");
    if (!path) return {};
    const std::string list = path;
    std::size_t start = 0;
    // The <= lets the last entry end the loop: in "/usr/bin:/bin" (13 characters) the first entry
    // ends at 8, the second starts at 9 and ends at 13, and start becomes 14.
    while (start <= list.size()) {
        std::size_t end = list.find(kPathListSeparator, start);
        if (end == std::string::npos) end = list.size();
        const std::string dir = list.substr(start, end - start);
        // An empty entry is skipped, not read as the current directory as a Unix shell would.
        if (!dir.empty()) {
            const std::string candidate = platform::withTrailingSeparator(dir) + kAvrdudeProgram;
            if (platform::fileExists(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::string systemAvrdudeConf()
{
    std::string conf = "/etc/avrdude.conf";
    // The configuration is looked for beside the program found on PATH, so without that program
    // there is none.
    if (kWindowsPaths) {
        const std::string program = systemAvrdudeProgram();
        if (program.empty()) return {};
        conf = platform::pathToUtf8(platform::pathFromUtf8(program).parent_path() / "avrdude.conf");
    }
    return platform::fileExists(conf) ? conf : std::string{};
}

Session::Session(const Options& options, platform::WindowThread& window, form::Prompts& prompts)
    : eventWindow_(std::in_place, window),
      ownClock_(std::make_unique<platform::SteadyClock>()),
      clock_(*ownClock_),
      dll_(traced(createProvider(options), options, *ownClock_)),
      appDir_(appDirOf(options)),
      com_(std::make_unique<board::qv7_com>(dll_, clock_, window, tally_)),
      processes_(platform::makeSystemProcessRunner()),
      updater_(std::make_unique<update::Qv7Updater>(update::UpdaterEnvironment{
          form_, prompts, *com_, tally_, *processes_, appDir_, systemAvrdudeProgram(), systemAvrdudeConf(),
          platform::userStateDir(), backupDirOf(options), platform::executableDir()}))
{
    com_->latencyTimerMs = options.latencyTimerMs;
    updater_->restoreMode = options.restoreMode;
    updater_->programVersion = programVersion();
    form_.virtualBoard.set(options.virtualBoard || options.provider == "virtual");
}

Session::Session(std::shared_ptr<usb::FTDIdll> dll, platform::Clock& clock, platform::WindowThread& window,
                 form::Prompts& prompts, const std::string& appDir,
                 std::unique_ptr<platform::ProcessRunner> processes)
    : clock_(clock),
      dll_(std::move(dll)),
      appDir_(platform::withTrailingSeparator(appDir)),
      com_(std::make_unique<board::qv7_com>(dll_, clock_, window, tally_)),
      processes_(processes ? std::move(processes) : platform::makeSystemProcessRunner()),
      updater_(std::make_unique<update::Qv7Updater>(update::UpdaterEnvironment{
          form_, prompts, *com_, tally_, *processes_, appDir_, systemAvrdudeProgram(), systemAvrdudeConf(),
          platform::userStateDir(), "", ""}))
{
    updater_->programVersion = programVersion();
}

Session::~Session()
{
    // The updater first (it unhooks itself from qv7_com), then the link.
    updater_.reset();
    // An exception that left the destructor would end the program.
    try {
        if (com_ && com_->Connected && com_->wrapper()) com_->wrapper()->closeDevice();
    } catch (const std::exception&) {
        // Closing at the end of the run: nothing left to report it to.
    }
    // Done while the provider, the clock and the tally that qv7_com was given still exist.
    com_.reset();
}

}  // namespace session
