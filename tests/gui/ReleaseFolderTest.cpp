// The window of an installed program, whose folder holds no release: File >
// Choose Release Folder... runs start-up on the chosen folder and remembers
// it for the next start.
#include "GuiApp.h"
#include "tests/support/ScriptedPrompts.h"

#include "app/qt/QtWindowThread.h"
#include "app/qt/ReleaseFolder.h"
#include "app/qt/WindowPlacement.h"
#include "app/qt/qv7_flash_main.h"
#include "platform/Clock.h"
#include "session/Session.h"
#include "session/WindowArguments.h"
#include "sim/DemoRelease.h"
#include "sim/VirtualProvider.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Runs one window through three choices of folder and checks what is left behind. It starts in the
// empty bin folder, moves to the demo release through the menu, then is offered bin again and must
// stay where it was. Window and settings share one temporary root, so the stored folder can be
// read back after the window is gone, and then once more when its configuration file has been
// deleted.
TEST(ReleaseFolderMenu, TheChosenFolderIsStartedOnAndRemembered)
{
    guitest::guiApp();
    // The process id keeps test binaries running side by side out of each other's folders; a
    // leftover under the same id is cleared next.
    const fs::path root = fs::temp_directory_path() / ("qv7gui-release-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path empty = root / "bin", release = root / "release", settings = root / "config";
    fs::create_directories(empty);
    sim::DemoRelease::write(release.string());
    // Must precede the first remembered() call: a QSettings object keeps the path it was created
    // with. Pointed at the temporary root, the test starts with nothing remembered and leaves the
    // user's own settings alone.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings.string()));
    EXPECT_EQ(releasefolder::remembered(), "");

    platform::SimulatedClock clock;
    QtWindowThread windowThread;
    testsupport::ScriptedPrompts prompts;
    auto board = std::make_shared<sim::VirtualProvider>(clock, "", /*serialPorts=*/false);
    session::Session run(board, clock, windowThread, prompts, empty.string());
    {
        TForm1 window(run.updater());
        releasefolder::addMenu(window, run.updater());
        window.startUp();
        EXPECT_EQ(run.updater().settings.firmware_version, "");  // no configuration found

        QAction* choose = nullptr;
        // The text is compared with its & mnemonic, so moving the shortcut letter also means
        // changing this string.
        for (QAction* menu : window.menuBar()->actions())
            for (QAction* item : menu->menu()->actions())
                if (item->text() == "Choose &Release Folder...") choose = item;
        ASSERT_NE(choose, nullptr);

        // Queued before trigger(), which returns only once the modal dialog has closed; the
        // dialog's own event loop then runs this.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
            EXPECT_FALSE(dialog->testOption(QFileDialog::ShowDirsOnly));  // qv7_flash_config.ini can be seen
            dialog->setDirectory(QString::fromStdString(release.string()));
            // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
            // through the base still runs the override.
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept: the folder shown
        });
        choose->trigger();

        EXPECT_EQ(run.updater().AppDir, release.string() + "/");
        EXPECT_EQ(run.updater().settings.firmware_version, "4.2");
        EXPECT_EQ(window.LabelVersionInfo->text(), "QV7 Flash Update to #4.2");
        EXPECT_TRUE(run.updater().proceed());  // connected to the virtual board
        EXPECT_EQ(window.windowTitle().toStdString(), "QV7 Flash 4.2 - " + release.string());

        // A folder without a configuration is refused with a box; the release stays.
        QString refusal;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(QString::fromStdString(empty.string()));
            // Queued before the dialog is accepted, because the refusal box blocks in turn and
            // only its event loop can run the code that closes it.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                refusal = box->text();
                box->accept();
            });
            static_cast<QDialog*>(dialog)->accept();
        });
        choose->trigger();
        EXPECT_TRUE(refusal.startsWith("This folder holds no qv7_flash_config.ini")) << refusal.toStdString();
        EXPECT_EQ(run.updater().AppDir, release.string() + "/");
    }
    // Stored without the trailing slash that AppDir carries; the refused folder has not replaced
    // it.
    EXPECT_EQ(releasefolder::remembered(), release.string());

    // The window's size and place come back in the next run.
    {
        QWidget first;
        first.setGeometry(40, 30, 700, 500);
        windowplacement::save(first);
        QWidget next;
        windowplacement::restore(next);
        EXPECT_EQ(next.geometry().size(), QSize(700, 500));
    }
    // A folder that lost its release is not started on, and is forgotten.
    fs::remove(release / "qv7_flash_config.ini");
    // The remembered folder still exists here, but without its configuration file. The result only
    // flags that it should be forgotten, and the test acts on that flag with forget() below.
    const auto next = session::windowReleaseFolder(session::Options{}, (root / "program").string(),
                                                   releasefolder::remembered(), "");
    EXPECT_EQ(next.folder, "");
    EXPECT_TRUE(next.forgetRemembered);
    releasefolder::forget();
    EXPECT_EQ(releasefolder::remembered(), "");
    fs::remove_all(root);
}

}  // namespace
