/*
 * Appends Open Log Folder, About and Quit to a window's File menu and connects each to its action.
 * Folder and version texts are fetched when an item is chosen, not when the menu is built, so they
 * reflect the updater's state at that moment.
 */
#include "app/qt/FileMenu.h"

#include "app/common/WindowRules.h"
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

// Finds the menu by its translated title, the '&' included, so whoever made it must have used the
// same text; otherwise a second File menu appears.
QMenu* fileMenu(QMainWindow& window)
{
    for (QAction* a : window.menuBar()->actions())
        if (a->menu() && a->text() == QObject::tr("&File")) return a->menu();
    return window.menuBar()->addMenu(QObject::tr("&File"));
}

}  // namespace

bool openWithDesktop(const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }

// Meant for one call per window: a second call would add the items again.
void addItems(QMainWindow& window, update::Qv7Updater& updater, FolderOpener openFolder)
{
    QMenu* file = fileMenu(window);
    file->addSeparator();
    QAction* logs = file->addAction(QString::fromUtf8(session::kOpenLogFolderItem));
    logs->setObjectName("OpenLogFolder");
    logs->setStatusTip(QString::fromUtf8(session::kOpenLogFolderHint));
    // The window is the connection's context, so the connection ends with it; the updater is held
    // by reference and must still exist when the item is chosen.
    QObject::connect(logs, &QAction::triggered, &window, [&window, &updater, openFolder = std::move(openFolder)] {
        const std::string folder = updater.logFolder();
        // openFolder must hold a function: calling an empty one throws std::bad_function_call.
        if (openFolder(QString::fromStdString(folder))) return;
        // No file manager: the path, to be copied or opened by hand.
        QMessageBox box(QMessageBox::Information, QString::fromUtf8(window::kProgramTitle.data(),
                                                                     static_cast<qsizetype>(window::kProgramTitle.size())),
                        QString::fromStdString(window::logFolderText(folder)), QMessageBox::Ok, &window);
        box.setObjectName("LogFolderBox");
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Blocks in its own event loop until the box is closed, so the box can live on the stack.
        box.exec();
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
    // Not QKeySequence::Quit: some themes give that no key at all.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WindowShortcut);
    // Goes through the window's normal close handling, which may refuse, rather than ending the
    // application directly.
    QObject::connect(quit, &QAction::triggered, &window, [&window] { window.close(); });
}

}  // namespace filemenu
