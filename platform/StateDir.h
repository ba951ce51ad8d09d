// The per-user folder for the board-info snapshot and the update log when
// the release folder cannot be written (an installed program's release on
// a read-only medium or in a system folder).
#pragma once

#include <string>

namespace platform {

// With a trailing separator; not created here. POSIX: $XDG_STATE_HOME/qv7flash,
// or ~/.local/state/qv7flash when XDG_STATE_HOME is unset, empty or not an
// absolute path. Windows: %LOCALAPPDATA%\qv7flash. Empty when the environment
// names no home for the user.
std::string userStateDir();

}  // namespace platform
