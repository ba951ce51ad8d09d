#include "app/qt/FileMenu.h"

#include "session/WindowArguments.h"
#include "update/Qv7Updater.h"

#include <QAction>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>

namespace filemenu {
namespace {

QMenu* fileMenu(QMainWindow& window)
{
    for (QAction* a : window.menuBar()->actions())
        if (a->menu() && a->text() == QObject::tr("&File")) return a->menu();
    return window.menuBar()->addMenu(QObject::tr("&File"));
}

}  // namespace

void addItems(QMainWindow& window, update::Qv7Updater& updater)
{
    QMenu* file = fileMenu(window);
    file->addSeparator();
    QAction* logs = file->addAction(QString::fromUtf8(session::kOpenLogFolderItem));
    logs->setObjectName("OpenLogFolder");
    logs->setStatusTip(QString::fromUtf8(session::kOpenLogFolderHint));
    QObject::connect(logs, &QAction::triggered, &window, [&updater] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(updater.logFolder())));
    });
    QAction* about = file->addAction(QString::fromUtf8(session::kAboutItem));
    about->setObjectName("About");
    QObject::connect(about, &QAction::triggered, &window, [&window, &updater] {
        QMessageBox::about(&window, QString::fromUtf8(session::kAboutTitle),
                           QString::fromStdString(session::aboutText(updater.AppDir)));
    });
    file->addSeparator();
    QAction* quit = file->addAction(QString::fromUtf8(session::kQuitItem));
    quit->setObjectName("Quit");
    quit->setShortcut(QKeySequence::Quit);
    QObject::connect(quit, &QAction::triggered, &window, [&window] { window.close(); });
}

}  // namespace filemenu
