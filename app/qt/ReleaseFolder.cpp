#include "app/qt/ReleaseFolder.h"

#include "session/WindowArguments.h"
#include "update/Qv7Updater.h"

#include <QAction>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>

#include <exception>

namespace releasefolder {
namespace {

constexpr const char* kKey = "releaseFolder";

QSettings settings() { return QSettings(QStringLiteral("qv7flash"), QStringLiteral("qv7flash")); }

}  // namespace

std::string remembered()
{
    return settings().value(kKey).toString().toStdString();
}

void forget() { settings().remove(kKey); }

void addMenu(QMainWindow& window, update::Qv7Updater& updater)
{
    QMenu* file = window.menuBar()->addMenu(QObject::tr("&File"));
    QAction* choose = file->addAction(QString::fromUtf8(session::kChooseReleaseFolderItem));
    choose->setStatusTip(QString::fromUtf8(session::kChooseReleaseFolderHint));
    QObject::connect(choose, &QAction::triggered, &window, [&window, &updater] {
        if (updater.actionRunning()) return;
        // The widget-based dialog, showing the files too: a release folder
        // is known by its qv7_flash_config.ini.
        QFileDialog dialog(&window, QString::fromUtf8(session::kChooseReleaseFolderTitle),
                           QString::fromStdString(updater.AppDir));
        dialog.setObjectName("ReleaseFolderDialog");
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, false);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        const QString dir = dialog.selectedFiles().first();
        if (!session::holdsConfiguration(dir.toStdString())) {
            QMessageBox::warning(&window, QStringLiteral("QV7 Flash"),
                                 QString::fromUtf8(session::kNoConfigurationInFolder).replace('\r', '\n') + dir);
            return;
        }
        settings().setValue(kKey, dir);
        session::startUpInReleaseFolder(updater, dir.toStdString());
    });
    QAction* demo = file->addAction(QString::fromUtf8(session::kTryVirtualBoardItem));
    demo->setObjectName("TryVirtualBoard");
    demo->setStatusTip(QString::fromUtf8(session::kTryVirtualBoardHint));
    QObject::connect(demo, &QAction::triggered, &window, [&window, &updater] {
        if (updater.actionRunning()) return;
        QStringList arguments;
        try {
            for (const std::string& a : session::virtualBoardDemoArguments()) arguments << QString::fromStdString(a);
        } catch (const std::exception& e) {
            QMessageBox::critical(&window, QStringLiteral("Error"), QString::fromStdString(e.what()));
            return;
        }
        // The virtual board is this program's provider from its start: the
        // demo opens in a window of its own, and this one closes.
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments)) {
            QMessageBox::critical(&window, QStringLiteral("Error"),
                                  QStringLiteral("QV7 Flash could not be started on the virtual board."));
            return;
        }
        window.close();
    });
}

}  // namespace releasefolder
