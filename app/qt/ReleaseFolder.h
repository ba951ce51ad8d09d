// The release folder of the window when the program's own folder holds no
// qv7_flash_config.ini (an installed program): the last folder chosen is
// remembered in the user's settings (QSettings, organisation and application
// "qv7flash") and a menu item lets the user choose another one.
#pragma once

#include <QString>

#include <string>

class QMainWindow;

namespace update {
class Qv7Updater;
}

namespace releasefolder {

// The folder remembered last, as remembered ("" for none); whether it still
// holds a configuration is session::windowReleaseFolder's to judge.
std::string remembered();
// Forgets the remembered folder.
void forget();

// Adds File > "Choose Release Folder..." to `window`: a folder dialog that
// shows the files too; a folder without qv7_flash_config.ini is refused with
// a box; the chosen folder is remembered and start-up runs again on it
// (configuration, connect), unless an action is running. And File > "Try
// With the Virtual Board": the demo release in the user's data folder,
// opened on the virtual board by a new window of this program (this one
// closes).
void addMenu(QMainWindow& window, update::Qv7Updater& updater);

}  // namespace releasefolder
