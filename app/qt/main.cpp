// qv7flash: the window. Options (see --help) choose the folder of the release
// and the logs and the device: the attached FTDI cables, one serial port, or
// the built-in virtual board.
#include "app/qt/FileMenu.h"
#include "app/qt/QtPrompts.h"
#include "app/qt/QtWindowThread.h"
#include "app/qt/ReleaseFolder.h"
#include "app/qt/RestoreModeMenu.h"
#include "app/qt/WindowPlacement.h"
#include "app/qt/qv7_flash_main.h"
#include "platform/AppDir.h"
#include "platform/InstalledReleaseDir.h"
#include "session/Options.h"
#include "session/Session.h"
#include "session/Version.h"
#include "session/WindowArguments.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Reports a problem with the command line or the set-up: on standard error
// and, as there is a display, in a message box.
int fail(const std::string& message)
{
    std::fprintf(stderr, "qv7flash: %s\n", message.c_str());
    QMessageBox::critical(nullptr, kProgramTitle, QString::fromStdString(message));
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    // What needs no window is answered before Qt starts (no display, no
    // platform plugin, no warnings of its own on the output).
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--version") {
            std::fputs(session::versionText("qv7flash").c_str(), stdout);
            return 0;
        }
        if (a == "--help" || a == "-h") {
            std::fputs(session::windowHelpText().c_str(), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);  // takes Qt's own options (-platform ...) out of argv
    // No display name: the desktop would append it to every title
    // ("Information — QV7 Flash"); the titles name themselves.
    QApplication::setApplicationName("qv7flash");

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    session::Options options;
    try {
        const auto parsed = session::parseWindowArguments(args);
        if (parsed.help) {
            std::fputs(session::windowHelpText().c_str(), stdout);
            return 0;
        }
        options = parsed.options;
    } catch (const session::UsageError& e) {
        return fail(e.what());
    }
    // An installed program's folder holds no release: the folder chosen last time.
    const session::ReleaseFolderChoice releaseFolder = session::windowReleaseFolder(
        options, platform::executableDir(), releasefolder::remembered(), platform::installedReleaseDir());
    if (releaseFolder.forgetRemembered) releasefolder::forget();
    options.appDir = releaseFolder.folder;

    QtWindowThread windowThread;
    QtPrompts prompts;
    std::unique_ptr<session::Session> run;
    try {
        run = std::make_unique<session::Session>(options, windowThread, prompts);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // Connect offers a settings backup that no finished update restored.
    run->updater().offerBackupsOnConnect = true;
    if (!releaseFolder.note.empty()) run->updater().startUpNotes.push_back(releaseFolder.note);
    run->updater().unrestoredPolicy = update::Qv7Updater::UnrestoredPolicy::Ask;
    // No release yet: the window says what is missing instead of connecting.
    run->updater().connectWithoutRelease = false;
    // Each connection shows what Update would do.
    run->updater().planAfterConnect = true;

    int status = 0;
    {
        TForm1 Form1(run->updater());
        prompts.setWindow(&Form1);
        releasefolder::addMenu(Form1, run->updater());
        filemenu::addItems(Form1, run->updater());
        restoremode::addMenu(Form1, run->updater());
        windowplacement::restore(Form1);
        Form1.startUp();
        // A close during start-up may already have ended the window.
        if (Form1.isVisible()) status = QApplication::exec();
        windowplacement::save(Form1);
        if (!Form1.formDestroyed()) run->updater().runAction([&] { run->updater().FormDestroy(); });
    }
    return status;
}
