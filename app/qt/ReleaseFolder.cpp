#include "app/qt/ReleaseFolder.h"

#include "platform/AppDir.h"
#include "platform/Files.h"
#include "session/WindowArguments.h"
#include "update/Qv7Updater.h"

#include <QAction>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

namespace releasefolder {
namespace {

constexpr const char* kKey = "releaseFolder";

QSettings settings() { return QSettings(QStringLiteral("qv7flash"), QStringLiteral("qv7flash")); }

}  // namespace

std::string remembered()
{
    const std::string dir = settings().value(kKey).toString().toStdString();
    return session::holdsConfiguration(dir) ? dir : std::string{};
}

void addMenu(QMainWindow& window, update::Qv7Updater& updater)
{
    QMenu* file = window.menuBar()->addMenu(QObject::tr("&File"));
    QAction* choose = file->addAction(QObject::tr("Choose &Release Folder..."));
    choose->setStatusTip(QObject::tr("Folder with qv7_flash_config.ini and the release files"));
    QObject::connect(choose, &QAction::triggered, &window, [&window, &updater] {
        if (updater.actionRunning()) return;
        const QString dir = QFileDialog::getExistingDirectory(&window, QObject::tr("Choose the release folder"),
                                                              QString::fromStdString(updater.AppDir));
        if (dir.isEmpty()) return;
        settings().setValue(kKey, dir);
        updater.runAction([&updater, folder = dir.toStdString()] {
            updater.env().appDir = platform::withTrailingSeparator(folder);
            updater.FormCreate();
        });
    });
}

}  // namespace releasefolder
