// The release folder an installer made for the installed program: a folder
// every user may write (the release files and the logs), apart from the
// program's own folder, which only administrators may change.
#pragma once

#include <string>

namespace platform {

// Windows: the value releaseFolder of HKEY_LOCAL_MACHINE\Software\qv7flash\qv7flash
// (the 64-bit view), which qv7flash-setup.exe writes; UTF-8, without a
// trailing separator. Elsewhere, and when no installer wrote it: "".
std::string installedReleaseDir();

}  // namespace platform
