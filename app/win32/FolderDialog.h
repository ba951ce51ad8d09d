// The system's folder chooser (IFileOpenDialog with FOS_PICKFOLDERS: the
// Explorer-style dialog, with its address bar and recent places), modal
// over `owner`. Window thread only; the thread's COM apartment is set up for
// the dialog's time if it has none.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace win32view {

// Asks for a folder with `title` (UTF-8), starting in `startFolder` (UTF-8;
// "" or a folder that does not exist: where the system starts). The chosen
// folder's path in UTF-8, or nothing when the user cancelled.
std::optional<std::string> chooseFolder(HWND owner, const std::string& title, const std::string& startFolder);

}  // namespace win32view
