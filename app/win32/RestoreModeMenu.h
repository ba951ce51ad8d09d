// Settings > Restore Only Changed Settings in the Win32 window: a checkable
// menu item over the updater's restore mode (checked:
// update::RestoreMode::Changed). It starts as --restore-mode set it and
// changes the mode of the updates and restores that start afterwards.
// Its texts: session/WindowArguments.h. Window thread only.
#pragma once

#include <windows.h>

namespace update {
class Qv7Updater;
}

namespace win32view {

inline constexpr int kRestoreChangedCommand = 40002;

// Appends the Settings menu with the item, checked as `updater`'s mode, to
// the menu bar `bar`.
void appendRestoreModeMenu(HMENU bar, const update::Qv7Updater& updater);

// The menu command: the other mode, and the item's check mark with it.
void toggleRestoreMode(HWND window, update::Qv7Updater& updater);

}  // namespace win32view
