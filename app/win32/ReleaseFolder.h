// The release folder of the Win32 window when the program's own folder
// holds no qv7_flash_config.ini (an installed program): the last folder
// chosen is remembered in the user's registry (value releaseFolder of the
// key Software\qv7flash\qv7flash under HKEY_CURRENT_USER, where Qt's
// settings would keep it too), and File > "Choose Release Folder..." lets the user choose another
// one. Window thread only.
#pragma once

#include <windows.h>

#include <string>

namespace update {
class Qv7Updater;
}

namespace win32view {

// The folder remembered last, as remembered ("" for none); whether it still
// holds a configuration is session::windowReleaseFolder's to judge.
std::string rememberedReleaseFolder();
// Remembers `folder` (UTF-8). Answers false when the registry refused it.
bool rememberReleaseFolder(const std::string& folder);
// Forgets the remembered folder (the value goes; the key stays).
void forgetReleaseFolder();

// The menu commands (their texts: session/WindowArguments.h).
inline constexpr int kChooseReleaseFolderCommand = 40001;
// (40002 is Settings > Restore Only Changed Settings, RestoreModeMenu.h.)
inline constexpr int kOpenLogFolderCommand = 40011;
inline constexpr int kAboutCommand = 40012;
inline constexpr int kQuitCommand = 40013;
inline constexpr int kTryVirtualBoardCommand = 40014;

// A menu bar with File > "Choose Release Folder...", "Open Log Folder",
// "About QV7 Flash" and "Quit" (Ctrl+Q beside it; the window owns it).
HMENU createMenuBar();

// Opens a folder in Explorer; false when it could not be started.
using FolderOpener = bool (*)(HWND window, const std::wstring& folder);
bool openInExplorer(HWND window, const std::wstring& folder);

// File > Open Log Folder: the folder the logs go to, in Explorer; where it
// cannot be started, a box shows the folder's path.
void openLogFolder(HWND window, const update::Qv7Updater& updater, FolderOpener open = openInExplorer);
// File > About QV7 Flash: version, licence, providers.
// The avrdude named is the one found for the release folder `appDir`.
void showAbout(HWND window, const std::string& appDir);

// The menu command: the folder chooser over `window`, starting in the
// release folder in use (FolderDialog.h); a folder without
// qv7_flash_config.ini is refused with a box; the chosen folder is
// remembered and start-up runs again on it (configuration, connect), unless
// an action is running.
void chooseReleaseFolder(HWND window, update::Qv7Updater& updater);

// File > Try With the Virtual Board: writes the demo release into the user's
// data folder and starts this program on it with the virtual board; true
// when that one started (the caller closes this window). A failure is told
// in a box. Nothing happens while an action runs.
bool tryVirtualBoard(HWND window, const update::Qv7Updater& updater);

}  // namespace win32view
