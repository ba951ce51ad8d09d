// The objects one run of QV7 Flash is made of, wired together: the clock,
// the provider, the error tally, the form model, qv7_com, the process runner
// and the updater. Both front ends build one; the window passes its own
// WindowThread and Prompts, the command-line tool its terminal versions.
//
// Ownership: the Session owns everything it creates; the WindowThread and
// the Prompts are the front end's and must outlive the Session.
// Thread: the window thread only.
#pragma once

#include "board/ErrorTally.h"
#include "board/qv7_com.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/WindowThread.h"
#include "session/Options.h"
#include "form/FormModel.h"
#include "form/Prompts.h"
#include "update/Qv7Updater.h"
#include "usb/FTDIthread.h"

#include <memory>
#include <optional>
#include <string>

namespace session {

// Where avrdude and its configuration are when the program folder has none
// (a distribution's package): "avrdude" found on PATH, "/etc/avrdude.conf".
// On Windows PATH only: "avrdude.exe" found on PATH and the avrdude.conf
// beside it. Empty strings when not there.
std::string systemAvrdudeProgram();
std::string systemAvrdudeConf();

// AppDir for these options: --app-dir made absolute, else the program's
// folder, or the installer's release folder (platform::installedReleaseDir())
// when there is one and the program's folder holds no configuration; with a
// trailing separator.
std::string appDirOf(const Options& options);

// The release check of the default configuration in AppDir, with avrdude
// looked for as the Session looks for it (reads files only).
release::ReleaseReport checkReleaseOf(const Options& options);

// The folder below the default backup folder that holds the virtual
// board's backups.
inline constexpr const char* kVirtualBoardBackups = "virtual-board";

// The settings backups' folder for these options: --backup-dir made
// absolute; without it, for the virtual board (--virtual-board, --provider
// virtual) the default folder's kVirtualBoardBackups, else "" (the updater
// takes release::defaultBackupDir()).
std::string backupDirOf(const Options& options);

class Session {
public:
    // Production: the steady clock, the provider chosen by `options`
    // (throws UsageError when it cannot be created), AppDir from --app-dir or
    // the program's folder. For its lifetime `window` is the device layer's
    // hidden window: comm events of any wrapper reach their handlers through
    // it. One production Session at a time.
    Session(const Options& options, platform::WindowThread& window, form::Prompts& prompts);

    // Tests and special set-ups: a given provider and clock (not owned; the
    // clock must outlive the Session), and AppDir as given (a trailing
    // separator is added). A null `processes` uses the system's runner.
    Session(std::shared_ptr<usb::FTDIdll> dll, platform::Clock& clock, platform::WindowThread& window,
            form::Prompts& prompts, const std::string& appDir,
            std::unique_ptr<platform::ProcessRunner> processes = nullptr);

    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    update::Qv7Updater& updater() { return *updater_; }
    form::FormModel& form() { return form_; }
    board::qv7_com& com() { return *com_; }
    board::ErrorTally& tally() { return tally_; }
    platform::Clock& clock() { return clock_; }
    usb::FTDIdll& provider() { return *dll_; }
    const std::string& appDir() const { return appDir_; }

private:
    // First made, last gone: the wrappers' events stop before it ends.
    std::optional<usb::EventWindowScope> eventWindow_;
    std::unique_ptr<platform::Clock> ownClock_;
    platform::Clock& clock_;
    std::shared_ptr<usb::FTDIdll> dll_;
    std::string appDir_;
    board::ErrorTally tally_;
    form::FormModel form_;
    std::unique_ptr<board::qv7_com> com_;
    std::unique_ptr<platform::ProcessRunner> processes_;
    std::unique_ptr<update::Qv7Updater> updater_;
};

}  // namespace session
