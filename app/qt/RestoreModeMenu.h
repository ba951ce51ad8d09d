// Settings > Restore Only Changed Settings: a checkable menu item over the
// updater's restore mode (checked: update::RestoreMode::Changed). It starts
// as --restore-mode set it and changes the mode of the updates and restores
// that start afterwards.
#pragma once

class QAction;
class QMainWindow;

namespace update {
class Qv7Updater;
}

namespace restoremode {

// Adds the menu item to `window`'s menu bar; answers it (owned by the menu).
QAction* addMenu(QMainWindow& window, update::Qv7Updater& updater);

}  // namespace restoremode
