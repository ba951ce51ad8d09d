// The File menu's items beyond Choose Release Folder...: Open Log Folder
// (the folder the update log and the board-info snapshot go to, in the
// desktop's file manager; where none can be started, a box shows its path),
// About QV7 Flash (version, licence, providers) and Quit, Ctrl+Q under every
// theme (closes the window as its close box does, asking first while an
// action runs). Window thread only; the updater must outlive the window.
#pragma once

#include <functional>

class QMainWindow;
class QString;

namespace update {
class Qv7Updater;
}

namespace filemenu {

// Opens a folder in the desktop's file manager; false when none could be started.
using FolderOpener = std::function<bool(const QString& folder)>;
bool openWithDesktop(const QString& folder);

// Adds the items to `window`'s File menu (made when it has none yet).
void addItems(QMainWindow& window, update::Qv7Updater& updater, FolderOpener openFolder = openWithDesktop);

}  // namespace filemenu
