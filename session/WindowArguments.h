// The command line of the window (qv7flash), read the same way by the Qt view
// and the Win32 view: the common options (--app-dir, --virtual-board,
// --provider, ...), --help, and no commands. Also where an installed window
// finds its release folder.
#pragma once

#include "session/Options.h"

#include <string>
#include <vector>

namespace update {
class Qv7Updater;
}

namespace session {

struct WindowArguments {
    Options options;
    bool help = false;     // --help or -h: show windowHelpText() and end
    bool version = false;  // --version: show versionText("qv7flash") and end (never in a box)
};

// `args` without the program name. Throws UsageError for an unknown
// argument and for --device, which belongs to qv7flash-cli.
WindowArguments parseWindowArguments(const std::vector<std::string>& args);

// The text --help shows (lines ending with '\n').
std::string windowHelpText();

// Whether `dir` holds qv7_flash_config.ini.
bool holdsConfiguration(const std::string& dir);

// The release folder of a window, and what becomes of the one remembered.
struct ReleaseFolderChoice {
    std::string folder;             // "" = the program's own folder
    bool forgetRemembered = false;  // the remembered folder failed its check
    std::string note;               // a console line about it ("" = none)
};

// The release folder of a window: --app-dir when given; else the program's
// own folder when it holds a configuration (a release unpacked next to the
// program); else `remembered` (the folder the user chose last, "" for none)
// when that still holds one; else `installed` (platform::installedReleaseDir(),
// "" for none); else "" (the program's folder after all). A remembered
// folder that no longer holds a configuration is to be forgotten, with one
// warning line, and never stands in the way of the next start.
ReleaseFolderChoice windowReleaseFolder(const Options& options, const std::string& programDir,
                                        const std::string& remembered, const std::string& installed);

// The window's menu item File > Choose Release Folder..., its status-bar
// hint and the title of its folder dialog.
inline constexpr const char* kChooseReleaseFolderItem = "Choose &Release Folder...";
inline constexpr const char* kChooseReleaseFolderHint = "Folder with qv7_flash_config.ini and the release files";
inline constexpr const char* kChooseReleaseFolderTitle = "Choose the release folder";

// The window's File > Try With the Virtual Board: the demo release in the
// user's data folder, opened on the virtual board in a window of its own.
inline constexpr const char* kTryVirtualBoardItem = "Try With the &Virtual Board";
inline constexpr const char* kTryVirtualBoardHint =
    "Open a demo release on the virtual board: the whole program without a cable or a board";

// Writes the demo release into the user's data folder (qv7flash/demo-release,
// made anew) and answers the window's arguments that open it on the virtual
// board (--virtual-board --app-dir DIR). Throws platform::FileError.
std::vector<std::string> virtualBoardDemoArguments();

// The window's checkable menu item Settings > Restore Only Changed Settings
// (checked: update::RestoreMode::Changed, as --restore-mode changed) and its
// status-bar hint.
inline constexpr const char* kSettingsMenu = "&Settings";
inline constexpr const char* kRestoreChangedItem = "Restore Only &Changed Settings";
inline constexpr const char* kRestoreChangedHint =
    "After the controller update, read each setting and write only those the board holds differently "
    "(unchecked: write every setting)";

// A folder chosen as release folder that holds no configuration is refused
// with this box text (CR between the lines) and the folder's name after it.
inline constexpr const char* kNoConfigurationInFolder =
    "This folder holds no qv7_flash_config.ini and is no release folder:\r";

// The window's other items of its File menu.
inline constexpr const char* kOpenLogFolderItem = "Open &Log Folder";
inline constexpr const char* kOpenLogFolderHint = "Open the folder of qv7_update_log.txt and qv7_board_info.txt";
inline constexpr const char* kAboutItem = "&About QV7 Flash";
inline constexpr const char* kQuitItem = "&Quit";

// The About box's title and text (lines separated by '\n'): the program and
// its version, where its licence and documentation are, the avrdude found
// for the release folder `appDir` (version, path; see avrdudeAboutLine), and
// the providers it can reach boards through.
inline constexpr const char* kAboutTitle = "About QV7 Flash";
std::string aboutText(const std::string& appDir);

// The window's File > Choose Release Folder...: start-up runs again on
// `folder` (configuration, connect) as an action of `updater`.
void startUpInReleaseFolder(update::Qv7Updater& updater, const std::string& folder);

}  // namespace session
