#include "app/qt/ReleaseFolder.h"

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
    QAction* choose = file->addAction(QString::fromUtf8(session::kChooseReleaseFolderItem));
    choose->setStatusTip(QString::fromUtf8(session::kChooseReleaseFolderHint));
    QObject::connect(choose, &QAction::triggered, &window, [&window, &updater] {
        if (updater.actionRunning()) return;
        const QString dir = QFileDialog::getExistingDirectory(&window, QString::fromUtf8(session::kChooseReleaseFolderTitle),
                                                              QString::fromStdString(updater.AppDir));
        if (dir.isEmpty()) return;
        settings().setValue(kKey, dir);
        session::startUpInReleaseFolder(updater, dir.toStdString());
    });
}

}  // namespace releasefolder
