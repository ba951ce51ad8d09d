// The File menu's items beyond Choose Release Folder...: Open Log Folder
// (the folder the update log and the board-info snapshot go to, in the
// desktop's file manager), About QV7 Flash (version, licence, providers)
// and Quit (closes the window as its close box does, asking first while an
// action runs). Window thread only; the updater must outlive the window.
#pragma once

class QMainWindow;

namespace update {
class Qv7Updater;
}

namespace filemenu {

// Adds the items to `window`'s File menu (made when it has none yet).
void addItems(QMainWindow& window, update::Qv7Updater& updater);

}  // namespace filemenu
