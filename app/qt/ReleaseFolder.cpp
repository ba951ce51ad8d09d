#include "app/qt/ReleaseFolder.h"

#include "session/WindowArguments.h"
#include "update/Qv7Updater.h"

#include <QAction>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>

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
}

}  // namespace releasefolder
